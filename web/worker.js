// The page's worker: mounts the files of one request where the tools
// would find them, runs the engine on them and answers with what the run
// said and made. The files are read as the engine asks for them
// (WORKERFS), not copied in first.
'use strict';

// What the engine tells, as engine.cc's MessageKind numbers it.
const STANDARD_OUTPUT = 0;
const STANDARD_ERROR = 1;
const DATA = 2;
const PROGRESS = 3;
// The exit status of a run that failed outright (the tools' kExitFatal and
// kDumpExitFatal): it made no bank, page or folder.
const FATAL = 3;
// Where the chosen files are mounted; -x writes the folder that the zip
// holds, beside it.
const MOUNT = '/in';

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

// The bytes that the engine hands over during call().
function handed(run) {
  const bytes = run.bytes.splice(0);
  return bytes.length === 0 ? null : bytes[bytes.length - 1];
}

const CR_LF = new Uint8Array([13, 10]);

// The list that the page's table holds, as DOS text: each name's own bytes
// where the table kept them, else its text in the code page, or in UTF-8
// where a character has no byte there (counted in run.answer.utf8Names).
async function listText(run, rows) {
  const parts = [];
  let utf8Names = 0;
  for (const row of rows) {
    let bytes = row.bytes ? Uint8Array.from(row.bytes) : null;
    if (!bytes) {
      const fits = await call(run.engine, 'sonabind_encode',
                              ['string', 'string'], [row.text, run.codePage]);
      bytes = fits === 0 ? handed(run) : new TextEncoder().encode(row.text);
      if (fits !== 0) ++utf8Names;
    }
    parts.push(bytes, CR_LF);
  }
  run.answer.utf8Names = utf8Names;
  return new Blob(parts, {type: 'text/plain'});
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
  'rows'(run) {
    return call(run.engine, 'sonabind_rows', ['string', 'string', 'string'],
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
    // The folder is named as the zip names it, at the top of the engine's
    // files.
    const folder = run.request.zipFolder;
    const FS = run.engine.FS;
    const status = await dump(run, run.list, '/' + folder, false);
    if (FS.analyzePath('/' + folder).exists) {
      run.answer.zip = zip(filesUnder(FS, '/' + folder, folder + '/', {}));
    }
    return status;
  },
  // The clip fitted into the file that sonafit names for it, beside it
  // among the mounted files: its path comes back in the run's data.
  async 'fit'(run) {
    const {clip, format, name} = run.request;
    const bytes = new Uint8Array(await clip.arrayBuffer());
    const engine = run.engine;
    const at = engine._malloc(Math.max(bytes.length, 1));
    engine.HEAPU8.set(bytes, at);
    try {
      const status = await call(engine, 'sonafit_clip',
          ['string', 'number', 'number', 'number', 'number', 'number',
           'string'],
          [run.folder, at, bytes.length, format.rate, format.bits,
           format.channels, name || clip.name]);
      const fitted = handed(run);
      if (status === 0 && fitted) {
        run.answer.fitted = new Blob([fitted], {type: 'audio/wav'});
      }
      return status;
    } finally {
      engine._free(at);
    }
  },
  async 'save-list'(run) {
    run.answer.list = await listText(run, run.request.rows);
    return 0;
  },
  async 'zip-folder'(run) {
    const files = {};
    for (const [name, blob] of run.request.zipFiles) {
      files[name] = new Uint8Array(await blob.arrayBuffer());
    }
    if (run.request.rows) {
      const list = await listText(run, run.request.rows);
      files[run.request.listName] = new Uint8Array(await list.arrayBuffer());
    }
    run.answer.zip = zip(files);
    return 0;
  },
};

function zip(files) {
  return new Blob([fflate.zipSync(files, {level: 6})],
                  {type: 'application/zip'});
}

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
  const bytes = [];
  const data = [];
  const engine = await SonabindEngine({
    wasmBinary: Uint8Array.from(atob(engineWasm), (c) => c.charCodeAt(0)),
    tell(kind, line) {
      if (kind === DATA) {
        data.push(JSON.parse(line));
      } else if (kind === PROGRESS) {
        postMessage({kind: 'progress', text: line});
      } else if (kind === STANDARD_OUTPUT && request.op === 'show') {
        text.push(line);  // the listening page itself
      } else {
        postMessage({
          kind: kind === STANDARD_ERROR ? 'warning' : 'text', text: line});
      }
    },
    takeBank(chunk) {
      bank.push(chunk);
    },
    takeBytes(chunk) {
      bytes.push(chunk);
    },
    print(line) {
      postMessage({kind: 'text', text: line + '\n'});
    },
    printErr(line) {
      postMessage({kind: 'warning', text: line});
    },
  });
  const answer = {kind: 'done'};
  const {folder, name: list} = listPlace(request.list || '');
  const run = {engine, folder, list, bank, bytes, text, answer, request,
               bankName: request.bankName, codePage: request.codePage};
  // The files, with the list that the page's table holds in place of the
  // chosen one, and the bank in the run's folder: the run names them as
  // the tool run there would, and so do its messages.
  const files = new Map(request.files || []);
  if (request.listRows && request.list) {
    files.set(request.list, await listText(run, request.listRows));
  }
  if (request.bank) {
    files.set(folder.slice(MOUNT.length + 1) + request.bankName, request.bank);
  }
  engine.FS.mkdir(MOUNT);
  engine.FS.mount(engine.FS.filesystems.WORKERFS, {
    blobs: Array.from(files, ([name, blob]) => ({name, data: blob})),
  }, MOUNT);
  const started = performance.now();
  answer.status = await operation(run);
  answer.milliseconds = performance.now() - started;
  answer.heapBytes = engine.HEAPU8.length;
  answer.data = data;
  postMessage(answer);
}

// The request's files come first, a hundred at a time, then the request.
const filesHanded = [];
onmessage = (event) => {
  if (event.data.kind === 'files') {
    filesHanded.push(...event.data.files);
    return;
  }
  const request = Object.assign({}, event.data, {files: filesHanded});
  serve(request).catch((error) => {
    postMessage({
      kind: 'done',
      failure: String(error && error.message || error),
    });
  });
};
