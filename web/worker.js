// The page's worker: mounts the files of one request where the tools
// would find them, runs the engine on them and answers with what the run
// said and made. The files are read as the engine asks for them
// (WORKERFS), not copied in first.
'use strict';

// The run's folder and the list's name in it, from the list's path among
// the mounted files ("" for none: the top folder).
function listPlace(list) {
  const slash = list.lastIndexOf('/');
  return {
    folder: '/in/' + list.slice(0, slash + 1),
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

async function serve(request) {
  const text = [];
  const bank = [];
  const engine = await SonabindEngine({
    wasmBinary: Uint8Array.from(atob(engineWasm), (c) => c.charCodeAt(0)),
    tell(kind, line) {
      if (kind === 0 && request.op === 'show') {
        text.push(line);  // the listening page itself
      } else {
        postMessage({kind: kind === 0 ? 'text' : 'warning', text: line});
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
  if (request.bank) files.set(folder.slice(4) + request.bankName, request.bank);
  FS.mkdir('/in');
  FS.mount(FS.filesystems.WORKERFS, {
    blobs: Array.from(files, ([name, data]) => ({name, data})),
  }, '/in');
  const codePage = request.codePage;
  const started = performance.now();
  let status;
  const answer = {kind: 'done'};
  if (request.op === 'pack' || request.op === 'check-list') {
    const call = request.op === 'pack' ? 'sonabind_pack' : 'sonabind_check';
    status = await engine.ccall(call, 'number', ['string', 'string', 'string'],
                                [folder, list, codePage], {async: true});
    // Only a run that fails outright commits no bank.
    if (request.op === 'pack' && status !== 3) {
      answer.bank = new Blob(bank, {type: 'application/octet-stream'});
    }
  } else {
    const extractFolder = request.op === 'extract' ? '/MORSE' : '';
    status = await engine.ccall(
        'sonadump_run', 'number',
        ['string', 'string', 'string', 'string', 'number', 'string'],
        [folder, request.bankName, request.op === 'extract' ? '' : list,
         extractFolder, request.op === 'show' ? 1 : 0, codePage],
        {async: true});
    if (request.op === 'show' && status !== 3) {
      answer.page = new Blob(text, {type: 'text/html'});
    }
    if (request.op === 'extract' && FS.analyzePath('/MORSE').exists) {
      answer.zip = new Blob([fflate.zipSync(
          filesUnder(FS, '/MORSE', 'MORSE/', {}), {level: 6})],
          {type: 'application/zip'});
    }
  }
  answer.status = status;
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
