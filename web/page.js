// The page: gathers the files the user chooses, hands each run to the
// worker that holds the engine, and shows what the run said and made.
'use strict';

// The one way a URL of script reaches a sink: the worker's own source, as
// a blob that this page made. Browsers without trusted types (Firefox,
// Safari) take the URL as it is.
const onlyBlobs = {
  createScriptURL(url) {
    if (!url.startsWith('blob:')) throw new TypeError('not a blob of ours');
    return url;
  },
};
const policy = self.trustedTypes ?
    trustedTypes.createPolicy('sonabind', onlyBlobs) : onlyBlobs;

const $ = (id) => document.getElementById(id);
const workerSource = $('worker-source').textContent;
const workerUrl = URL.createObjectURL(
    new Blob([workerSource], {type: 'text/javascript'}));

// The files of the folder, by their paths from where it was chosen.
let folderFiles = new Map();
// A list chosen apart from the folder, put beside the folder's top.
let otherList = null;
// The bank that the bank buttons work on: {name, blob}.
let bank = null;
let busy = false;
// The last run's answer: its status, times and the engine's memory, for a
// test or a curious user in the console.
let lastRun = null;
const urls = {};

// A fresh worker per run: a run that fails cannot leave the next one a
// file system or a heap in a state of its own.
function run(request) {
  return new Promise((resolve) => {
    const worker = new Worker(policy.createScriptURL(workerUrl));
    const lines = [];
    worker.onmessage = (event) => {
      const message = event.data;
      if (message.kind === 'text' || message.kind === 'warning') {
        lines.push(message);
        return;
      }
      worker.terminate();
      lastRun = Object.assign({lines}, message);
      resolve(lastRun);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      resolve({lines, failure: event.message || 'the engine stopped'});
    };
    worker.postMessage(request);
  });
}

function topFolder() {
  for (const path of folderFiles.keys()) {
    const slash = path.indexOf('/');
    return slash < 0 ? '' : path.slice(0, slash + 1);
  }
  return '';
}

// The list's path among the files to mount ("" for none): the one chosen
// in the folder, or another put at the folder's top.
function listPath() {
  return otherList ? topFolder() + otherList.name : $('list').value;
}

function listName() {
  const list = listPath();
  return list.slice(list.lastIndexOf('/') + 1);
}

// The files to mount, and where the list is among them.
function gather() {
  const list = listPath();
  const files = Array.from(folderFiles);
  if (otherList) files.push([list, otherList]);
  return {files, list};
}

// A piece of the messages' text in an element of its own: the title, a
// message of standard error, the exit status.
function piece(tag, className, text) {
  const node = document.createElement(tag);
  node.className = className;
  node.textContent = text;
  return node;
}

// Shows a run under its command line: standard output as text, each
// message of standard error marked, and the exit status.
function show(result, title) {
  const out = $('messages');
  out.textContent = '';
  out.append(piece('strong', '', title + '\n'));
  for (const line of result.lines) {
    out.append(line.kind === 'warning' ?
        piece('span', 'warning', line.text + '\n') : line.text);
  }
  if (result.failure) {
    out.append(piece('span', 'warning',
                     'The page could not finish: ' + result.failure + '\n'));
  }
  out.append(piece('span', 'status', result.failure ? '' :
      '(exit status ' + result.status + ')'));
}

// Offers blob as a download named name, by the link of that id, which
// says what it is: "Download MORSE.DAT (1,234 bytes)", or text given.
function offer(id, blob, name, text) {
  const link = $(id);
  if (urls[id]) URL.revokeObjectURL(urls[id]);
  urls[id] = URL.createObjectURL(blob);
  link.href = urls[id];
  link.download = name;
  link.textContent = text ||
      'Download ' + name + ' (' + blob.size.toLocaleString('en') + ' bytes)';
  link.classList.remove('hidden');
}

function withdraw(id) {
  $(id).classList.add('hidden');
}

function refresh() {
  const hasList = listPath() !== '';
  for (const id of ['pack-button', 'check-list-button']) {
    $(id).disabled = busy || !hasList;
  }
  for (const id of ['show-button', 'extract-button']) {
    $(id).disabled = busy || !bank;
  }
  $('check-button').disabled = busy || !bank || !hasList;
  if (hasList) {
    const name = listName();
    $('pack-button').textContent = 'Pack ' + name + ' into MORSE.DAT';
    $('check-list-button').textContent = 'Check ' + name + ' without packing';
    $('check-button').textContent = 'Check the bank against ' + name;
  }
  $('bank-summary').textContent = bank ?
      bank.name + ', ' + bank.blob.size.toLocaleString('en') + ' bytes' :
      'No bank yet: choose one, or pack one above.';
}

async function busyWhile(work) {
  busy = true;
  refresh();
  document.body.classList.add('busy');
  try {
    await work();
  } finally {
    busy = false;
    document.body.classList.remove('busy');
    refresh();
  }
}

function takeFolder(entries) {
  folderFiles = new Map(entries);
  const lists = Array.from(folderFiles.keys())
      .filter((path) => /\.lst$/i.test(path)).sort();
  const select = $('list');
  select.textContent = '';
  for (const path of lists) select.append(new Option(path, path));
  if (lists.length === 0) select.append(new Option('(no list found)', ''));
  select.disabled = lists.length === 0;
  otherList = null;
  $('other-list').value = '';
  $('folder-summary').textContent = folderFiles.size + ' files' +
      (topFolder() ? ' in ' + topFolder().slice(0, -1) : '') + ', ' +
      lists.length + (lists.length === 1 ? ' list' : ' lists');
  refresh();
}

function pathOf(file) {
  return file.webkitRelativePath || file.name;
}

$('folder').addEventListener('change', (event) => {
  takeFolder(Array.from(event.target.files, (f) => [pathOf(f), f]));
});
$('files').addEventListener('change', (event) => {
  takeFolder(Array.from(event.target.files, (f) => [f.name, f]));
});
$('other-list').addEventListener('change', (event) => {
  otherList = event.target.files[0] || null;
  refresh();
});
$('list').addEventListener('change', refresh);
$('bank-file').addEventListener('change', (event) => {
  const file = event.target.files[0];
  bank = file ? {name: file.name, blob: file} : null;
  refresh();
});

// A dropped folder, walked for its files with their paths.
async function entryFiles(entry, into) {
  if (entry.isFile) {
    const file = await new Promise((ok, fail) => entry.file(ok, fail));
    into.push([entry.fullPath.replace(/^\//, ''), file]);
    return;
  }
  const reader = entry.createReader();
  for (;;) {
    const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
    if (batch.length === 0) return;
    for (const child of batch) await entryFiles(child, into);
  }
}

const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const entries = Array.from(event.dataTransfer.items,
                             (item) => item.webkitGetAsEntry()).filter(Boolean);
  const files = [];
  try {
    for (const entry of entries) await entryFiles(entry, files);
  } catch (error) {
    show({lines: [], failure: 'the dropped files could not be read: ' +
                                  error.message}, 'Dropping files');
    return;
  }
  takeFolder(files);
});

$('pack-button').addEventListener('click', () => busyWhile(async () => {
  const {files, list} = gather();
  const result = await run({
    op: 'pack', files, list, codePage: $('code-page').value});
  show(result, 'sonabind ' + listName());
  if (result.bank) {
    bank = {name: 'MORSE.DAT', blob: result.bank};
    offer('bank-download', result.bank, 'MORSE.DAT');
  } else {
    withdraw('bank-download');
  }
}));

$('check-list-button').addEventListener('click', () => busyWhile(async () => {
  const {files, list} = gather();
  const result = await run({
    op: 'check-list', files, list, codePage: $('code-page').value});
  show(result, 'sonabind --check ' + listName());
}));

// A run on the bank: with the folder and its list when one is chosen,
// which the page shows names and differences from, and a check needs.
function bankRequest(op) {
  const request = {op, bank: bank.blob, bankName: bank.name,
                   codePage: $('code-page').value, files: [], list: ''};
  const withList = op !== 'extract' && listPath() !== '';
  return Object.assign(request, withList ? gather() : {});
}

// The command line of a run on the bank, as the page shows it.
function bankCommand(options, withList) {
  return 'sonadump ' + options + bank.name +
      (withList && listPath() !== '' ? ' ' + listName() : '');
}

$('show-button').addEventListener('click', () => busyWhile(async () => {
  const result = await run(bankRequest('show'));
  const frame = $('listening');
  if (result.page) {
    show(result, bankCommand('--html ', true));
    offer('page-download', result.page, bank.name + '.html', 'Save the page');
    frame.src = urls['page-download'];
    frame.classList.remove('hidden');
    frame.focus();
  } else {
    show(result, bankCommand('--html ', true));
  }
}));

$('check-button').addEventListener('click', () => busyWhile(async () => {
  const result = await run(bankRequest('check'));
  show(result, bankCommand('', true));
}));

$('extract-button').addEventListener('click', () => busyWhile(async () => {
  const result = await run(bankRequest('extract'));
  show(result, bankCommand('-x MORSE ', false));
  if (result.zip) {
    const name = bank.name.replace(/\.[^.]*$/, '') + '.zip';
    offer('zip-download', result.zip, name);
  } else {
    withdraw('zip-download');
  }
}));

refresh();
