// The page's worker: mounts the files of one request where the tools
// would find them, runs the engine on them and answers with what the run
// said and made. The files are read as the engine asks for them
// (WORKERFS), not copied in first.
'use strict';

// What the engine tells, as engine.cc's MessageKind numbers it.
const STANDARD_OUTPUT = 0;
const STANDARD_ERROR = 1;
// The exit status of a run that failed outright (the tools' kExitFatal and
// kDumpExitFatal): it made no bank, page or folder.
const FATAL = 3;
// Where the chosen files are mounted, and where -x writes.
const MOUNT = '/in';
const EXTRACT_FOLDER = '/MORSE';

// The run's folder and the list's name in it, from the list's path among
// the mounted files ("" for none: the top folder).
function listPlace(list) {
  const slash = list.lastIndexOf('/');
  return {
    folder: MOUNT + '/' + list.slice(0, slash + 1),
    name: list.slice(slash + 1),
  };
}

// Every file under folder, by its path from there.
function filesUnder(FS, folder, prefix, into) {
  for (const name of FS.readdir(folder)) {
    if (name === '.' || name === '..') continue;
    const path = folder + '/' + name;
    if (FS.isDir(FS.stat(path).mode)) {
      filesUnder(FS, path, prefix + name + '/', into);
    } else {
      into[prefix + name] = FS.readFile(path);
    }
  }
  return into;
}

// Calls the engine's run of that name with its arguments and types.
function call(engine, name, types, args) {
  return engine.ccall(name, 'number', types, args, {async: true});
}

// The operations that a request may ask for: each runs the engine and puts
// what the run made into the answer.
const operations = {
  async 'pack'(run) {
    const status = await call(run.engine, 'sonabind_pack',
        ['string', 'string', 'string'], [run.folder, run.list, run.codePage]);
    if (status !== FATAL) {
      run.answer.bank = new Blob(run.bank, {type: 'application/octet-stream'});
    }
    return status;
  },
  'check-list'(run) {
    return call(run.engine, 'sonabind_check', ['string', 'string', 'string'],
                [run.folder, run.list, run.codePage]);
  },
  async 'show'(run) {
    const status = await dump(run, run.list, '', true);
    if (status !== FATAL) {
      run.answer.page = new Blob(run.text, {type: 'text/html'});
    }
    return status;
  },
  'check'(run) {
    return dump(run, run.list, '', false);
  },
  async 'extract'(run) {
    const status = await dump(run, '', EXTRACT_FOLDER, false);
    const FS = run.engine.FS;
    if (FS.analyzePath(EXTRACT_FOLDER).exists) {
      run.answer.zip = new Blob([fflate.zipSync(
          filesUnder(FS, EXTRACT_FOLDER, EXTRACT_FOLDER.slice(1) + '/', {}),
          {level: 6})], {type: 'application/zip'});
    }
    return status;
  },
};

// sonadump on the request's bank: checked against list unless it is "",
// extracted into extractFolder unless it is "", as the page when html.
function dump(run, list, extractFolder, html) {
  return call(run.engine, 'sonadump_run',
      ['string', 'string', 'string', 'string', 'number', 'string'],
      [run.folder, run.bankName, list, extractFolder, html ? 1 : 0,
       run.codePage]);
}

async function serve(request) {
  const operation = operations[request.op];
  if (!operation) throw new Error('no operation ' + request.op);
  const text = [];
  const bank = [];
  const engine = await SonabindEngine({
    wasmBinary: Uint8Array.from(atob(engineWasm), (c) => c.charCodeAt(0)),
    tell(kind, line) {
      if (kind === STANDARD_OUTPUT && request.op === 'show') {
        text.push(line);  // the listening page itself
      } else {
        postMessage({
          kind: kind === STANDARD_ERROR ? 'warning' : 'text', text: line});
      }
    },
    takeBank(bytes) {
      bank.push(bytes);
    },
    print(line) {
      postMessage({kind: 'text', text: line + '\n'});
    },
    printErr(line) {
      postMessage({kind: 'warning', text: line});
    },
  });
  const FS = engine.FS;
  // The bank, when there is one, lies in the run's folder: the run names
  // it as the tool run there would, and so do its messages.
  const files = new Map(request.files);
  const {folder, name: list} = listPlace(request.list || '');
  if (request.bank) {
    files.set(folder.slice(MOUNT.length + 1) + request.bankName, request.bank);
  }
  FS.mkdir(MOUNT);
  FS.mount(FS.filesystems.WORKERFS, {
    blobs: Array.from(files, ([name, data]) => ({name, data})),
  }, MOUNT);
  const answer = {kind: 'done'};
  const run = {engine, folder, list, bank, text, answer,
               bankName: request.bankName, codePage: request.codePage};
  const started = performance.now();
  answer.status = await operation(run);
  answer.milliseconds = performance.now() - started;
  answer.heapBytes = engine.HEAPU8.length;
  postMessage(answer);
}

onmessage = (event) => {
  serve(event.data).catch((error) => {
    postMessage({
      kind: 'done',
      failure: String(error && error.message || error),
    });
  });
};
