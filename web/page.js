// The page: gathers the files the user chooses, hands each run to the
// worker that holds the engine, says in one line what each run did, and
// offers what it made. The list's table (list_table.js) is the list that
// the runs use.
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

// The sonabind tools' exit statuses that the page tells apart.
const STOPPED = 1;
const FATAL = 3;

// The files of the folder, by their paths from where it was chosen; a
// fitted clip is a new file here, beside its own as sonafit names it (in
// SOUNDS/FITTED/), never in the user's folder.
let folderFiles = new Map();
let chosenAsFiles = false;  // by "Choose files…", without their folders
// A list chosen apart from the folder, put beside the folder's top.
let otherList = null;
// The bank that the bank buttons work on: {name, blob}.
let bank = null;
let busy = false;
// The clips fitted in this page, to tell and to save: each fitted file's
// path, and the path of the clip it was fitted from.
const fitted = new Map();
// The last run's answer, and the last pack's: its status, times and the
// engine's memory, for a test or a curious user in the console.
let lastRun = null;
let packRun = null;
const urls = {};

// A fresh worker per run: a run that fails cannot leave the next one a
// file system or a heap in a state of its own.
// onProgress, where given, gets each progress line of a long run.
function run(request, onProgress) {
  return new Promise((resolve) => {
    const worker = new Worker(policy.createScriptURL(workerUrl));
    const lines = [];
    worker.onmessage = (event) => {
      const message = event.data;
      if (message.kind === 'text' || message.kind === 'warning') {
        lines.push(message);
        return;
      }
      if (message.kind === 'progress') {
        if (onProgress) onProgress(message.text);
        return;
      }
      worker.terminate();
      lastRun = Object.assign({lines, data: []}, message);
      resolve(lastRun);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      resolve({lines, data: [],
               failure: event.message || 'the engine stopped'});
    };
    // A thousand files cost a quarter of a second to hand over the first
    // time: they go a hundred at a time, each in a task of its own.
    const files = request.files || [];
    const rest = Object.assign({codePage: $('code-page').value}, request,
                               {files: []});
    const hand = (from) => {
      if (from >= files.length) {
        worker.postMessage(rest);
        return;
      }
      worker.postMessage({kind: 'files', files: files.slice(from, from + 100)});
      setTimeout(() => hand(from + 100), 0);
    };
    hand(0);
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

// The folder that the list's names are found from, as a prefix of paths.
function listFolder() {
  const list = listPath();
  return list.slice(0, list.lastIndexOf('/') + 1);
}

// "GAME" for GAME.LST: what the page's downloads are named after.
function listBase() {
  return listName().replace(/\.[^.]*$/, '') || 'MORSE';
}

// The files to mount, where the list is among them, and the table's rows
// where they differ from the list's file.
function gather() {
  const list = listPath();
  const files = Array.from(folderFiles);
  if (otherList) files.push([list, otherList]);
  const request = {files, list};
  if (ListTable.edited()) request.listRows = ListTable.names();
  return request;
}

// A piece of the messages' text in an element of its own.
function piece(tag, className, text) {
  const node = document.createElement(tag);
  node.className = className;
  node.textContent = text;
  return node;
}

// Shows a run under its command line: standard output as text, each
// message of standard error marked (as a warning where the run did not
// succeed), and the exit status.
// A run that follows another in one action (a fit, then the pack) is
// shown after it, with more.
function show(result, title, more) {
  const out = $('messages');
  if (more) out.append('\n');
  else out.textContent = '';
  out.append(piece('strong', '', title + '\n'));
  const failed = result.failure || result.status !== 0;
  for (const line of result.lines) {
    out.append(line.kind === 'warning' ?
        piece('span', failed ? 'warning' : 'note', line.text + '\n') :
        line.text);
  }
  if (result.failure) {
    out.append(piece('span', 'warning',
                     'The page could not finish: ' + result.failure + '\n'));
  }
  out.append(piece('span', 'status', result.failure ? '' :
      '(exit status ' + result.status + ')'));
}

// The run's last message, without the tool's name: why a run failed.
function lastMessage(result) {
  if (result.failure) return 'the page could not finish: ' + result.failure;
  const warnings = result.lines.filter((line) => line.kind === 'warning');
  const last = warnings.length ? warnings[warnings.length - 1].text : '';
  return last.replace(/^[a-z]+: /, '');
}

// The line at the top of the results, in words and colour (ok, warn, bad,
// idle), and advice below it where there is some.
function verdict(kind, text, advice) {
  const line = $('verdict');
  line.className = 'verdict ' + kind;
  line.textContent = text;
  $('advice').textContent = advice || '';
  $('advice').classList.toggle('hidden', !advice);
  // An action in the list's table keeps the page where the keeper is.
  if (!$('list-editor').contains(document.activeElement)) {
    line.scrollIntoView({block: 'nearest'});
  }
}

function count(n, one, many) {
  return n.toLocaleString('en') + ' ' + (n === 1 ? one : many || one + 's');
}

// Offers blob as a download named name, by the link of that id, which
// says what it is: "Download MORSE.DAT (1,234 bytes)", or text given;
// partial marks a file that is not what was asked for.
// now downloads it at once too, as the one click that asked for it.
function offer(id, blob, name, text, partial, now) {
  const link = $(id);
  if (urls[id]) URL.revokeObjectURL(urls[id]);
  urls[id] = URL.createObjectURL(blob);
  link.href = urls[id];
  link.download = name;
  link.textContent = text ||
      'Download ' + name + ' (' + blob.size.toLocaleString('en') + ' bytes)';
  link.classList.toggle('partial', Boolean(partial));
  link.classList.remove('hidden');
  if (now) link.click();
}

function withdraw(id) {
  $(id).classList.add('hidden');
}

// The list has changed: what was made of it and said about it goes, as
// it is no longer true of the list as it stands.
function listChanged() {
  for (const id of ['bank-download', 'list-download', 'folder-download']) {
    withdraw(id);
  }
  $('messages').textContent = 'Nothing run on the list as it stands yet.';
}

// A new bank: what was shown or extracted of the last one goes.
function replaceBank(newBank) {
  bank = newBank;
  withdraw('page-download');
  withdraw('zip-download');
  $('listening').classList.add('hidden');
  $('listening').removeAttribute('src');
}

function refresh() {
  const hasList = listPath() !== '';
  for (const id of ['pack-button', 'check-list-button', 'add-row',
                    'save-list', 'save-folder']) {
    $(id).disabled = busy || !hasList;
  }
  for (const id of ['show-button', 'extract-button']) {
    $(id).disabled = busy || !bank;
  }
  $('check-button').disabled = busy || !bank || !hasList;
  $('fit-format').disabled = busy;
  if (hasList) {
    const name = listName();
    $('pack-button').textContent = 'Pack ' + name + ' into MORSE.DAT';
    $('check-list-button').textContent = 'Check ' + name + ' without packing';
    $('check-button').textContent = 'Check the bank against ' + name;
    $('list-title').textContent = 'The list: ' + name;
  }
  $('list-editor').classList.toggle('hidden', !hasList);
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

// The formats that clips are fitted to: the PCM ones of the files found,
// most used first, then the usual ones of DOS games.
function fitFormats(checks) {
  const counts = new Map();
  for (const check of checks) {
    if (!check.found || !check.pcm || check.channels > 2 ||
        check.bits % 8 !== 0 || check.bits > 32) {
      continue;
    }
    const key = check.rate + '/' + check.bits + '/' + check.channels;
    counts.set(key, (counts.get(key) || 0) + 1);
  }
  const keys = Array.from(counts.keys()).sort((a, b) => counts.get(b) - counts.get(a));
  for (const usual of ['8000/8/1', '11025/8/1', '22050/8/1', '11025/16/1',
                       '22050/16/1', '44100/16/2']) {
    if (!keys.includes(usual)) keys.push(usual);
  }
  return keys;
}

function formatLabel(key) {
  const [rate, bits, channels] = key.split('/');
  return 'PCM ' + rate + ' Hz ' + bits + '-bit ' +
      (channels === '1' ? 'mono' : 'stereo');
}

// Offers the formats to fit to, keeping the one chosen where it is still
// there; the fit buttons name it.
function offerFitFormats(checks) {
  const select = $('fit-format');
  const chosen = select.value;
  const keys = fitFormats(checks);
  select.textContent = '';
  for (const key of keys) select.append(new Option(formatLabel(key), key));
  if (keys.includes(chosen)) select.value = chosen;
  ListTable.fitTo(formatLabel(select.value));
}

// The rows of the list, as a run would find its names.
async function checkRows(request) {
  const result = await run(Object.assign({op: 'rows'}, request || gather()));
  return result.status === FATAL ? null : result.data;
}

// Reads the chosen list into the table.
async function loadList() {
  const rows = await checkRows({files: gather().files, list: listPath()});
  offerFitFormats(rows || []);  // before the rows, which name its format
  ListTable.load(rows || []);
  if (rows) tellRows(rows, 'The list ' + listName());
}

// The table's check, in the verdict: what a run would do.
function tellRows(rows, what) {
  const missing = rows.find((row) => !row.found);
  if (!missing) {
    const odd = rows.filter((row) => row.odd).length;
    verdict(odd ? 'warn' : 'ok',
            what + ': every name finds its file; a run packs ' +
            count(rows.length, 'clip') +
            (odd ? ', ' + count(odd, 'of an odd format', 'of an odd format') +
                ' (fit ' + (odd === 1 ? 'it' : 'them') + ' below)' : '') + '.');
    return;
  }
  verdict('bad', what + ': ' + wholeList(rows) + ' Line ' + missing.line +
          ' finds no file (' + missing.why + '); a run stops there and ' +
          'keeps ' + (missing.line === 1 ? 'no clip' :
            'the ' + count(missing.line - 1, 'clip')) +
          ' before it.', folderAdvice(rows));
}

// "13 names: 10 find their file, 3 do not: lines 5, 7 and 13."
function wholeList(rows) {
  const lines = rows.filter((row) => !row.found).map((row) => row.line);
  const named = lines.slice(0, 10).map((line) => line.toLocaleString('en'));
  const rest = lines.length - named.length;
  const last = rest > 0 ? count(rest, 'more') : named.pop();
  return count(rows.length, 'name') + ': ' +
      count(rows.length - lines.length, 'finds its file', 'find their file') +
      ', ' + count(lines.length, 'does not', 'do not') + ': ' +
      (lines.length === 1 ? 'line ' : 'lines ') +
      (named.length ? named.join(', ') + ' and ' : '') + last + '.';
}

// Advice for names with folders that "Choose files…" can't find.
function folderAdvice(rows) {
  const withFolders = rows.some((row) => !row.found && /[\\/]/.test(row.shown));
  return chosenAsFiles && withFolders ?
      'Names with folders need "Choose a folder…": "Choose files…" takes ' +
      'the files without their folders.' : '';
}

// The list the page starts with: the folder's MORSE.LST, else the one
// whose names find the most files, else the first.
async function defaultList(lists) {
  const morse = lists.find((path) => /(^|\/)morse\.lst$/i.test(path));
  if (morse || lists.length < 2) return morse || lists[0] || '';
  verdict('idle', 'Reading ' + count(lists.length, 'list') + '…');
  let best = lists[0];
  let most = -1;
  for (const list of lists.slice(0, 12)) {
    const rows = await checkRows({files: Array.from(folderFiles), list}) || [];
    const found = rows.filter((row) => row.found).length;
    if (found > most) [best, most] = [list, found];
  }
  return best;
}

async function takeFolder(entries, asFiles) {
  folderFiles = new Map(entries);
  chosenAsFiles = asFiles;
  fitted.clear();
  markFitted();
  listChanged();
  const lists = Array.from(folderFiles.keys())
      .filter((path) => /\.lst$/i.test(path)).sort();
  const select = $('list');
  select.textContent = '';
  for (const path of lists) select.append(new Option(path, path));
  if (lists.length === 0) select.append(new Option('(no list found)', ''));
  select.disabled = lists.length === 0;
  otherList = null;
  $('other-list').value = '';
  $('folder-summary').textContent = count(folderFiles.size, 'file') +
      (topFolder() ? ' in ' + topFolder().slice(0, -1) : '') + ', ' +
      count(lists.length, 'list');
  await busyWhile(async () => {
    select.value = await defaultList(lists);
    if (listPath()) {
      await loadList();
    } else {
      verdict('warn', 'No list in ' + count(folderFiles.size, 'file') +
              ': choose one with "Another list…".');
    }
  });
}

function pathOf(file) {
  return file.webkitRelativePath || file.name;
}

// The browser spends a task of its own on a big folder's files before it
// tells of them: the page's work on them starts in the next.
$('folder').addEventListener('change', (event) => {
  const files = Array.from(event.target.files, (f) => [pathOf(f), f]);
  setTimeout(() => takeFolder(files, false), 0);
});
$('files').addEventListener('change', (event) => {
  const files = Array.from(event.target.files, (f) => [f.name, f]);
  setTimeout(() => takeFolder(files, true), 0);
});
$('other-list').addEventListener('change', (event) => {
  otherList = event.target.files[0] || null;
  if (!otherList) return;
  // The menu names it, and keeps the folder's own lists to go back to.
  const select = $('list');
  for (const option of Array.from(select.options)) {
    if (option.dataset.other) option.remove();
  }
  const option = new Option(otherList.name + ' (chosen apart)', '');
  option.dataset.other = 'yes';
  select.append(option);
  select.value = '';
  select.disabled = false;
  busyWhile(loadList);
});
$('list').addEventListener('change', () => {
  if ($('list').selectedOptions[0] && !$('list').selectedOptions[0].dataset.other) {
    otherList = null;
  }
  busyWhile(loadList);
});
$('code-page').addEventListener('change', () => {
  if (listPath()) busyWhile(recheck);
});
$('fit-format').addEventListener('change', () => {
  ListTable.fitTo(formatLabel($('fit-format').value));
});
$('bank-file').addEventListener('change', (event) => {
  const file = event.target.files[0];
  replaceBank(file ? {name: file.name, blob: file} : null);
  withdraw('bank-download');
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
    verdict('bad', 'The dropped files could not be read: ' + error.message);
    return;
  }
  takeFolder(files, false);
});

// Checks the table's rows again, after an edit or a new file.
async function recheck() {
  const rows = await checkRows();
  if (!rows) {
    verdict('bad', 'The list could not be read: ' + lastMessage(lastRun));
    return;
  }
  offerFitFormats(rows);
  ListTable.update(rows);
  tellRows(rows, ListTable.edited() ? 'The list as edited' :
                                      'The list ' + listName());
}

// The verdict on a pack, after what led to it, and the bank's download,
// which says what it holds.
function tellPack(result, before) {
  const said = (kind, text, advice) =>
    verdict(kind, (before ? before + ' ' : '') + text, advice);
  const report = result.data[0] || {};
  if (result.failure || result.status === FATAL || !result.bank) {
    withdraw('bank-download');
    said('bad', 'Nothing packed: ' + lastMessage(result));
    return;
  }
  const bytes = result.bank.size.toLocaleString('en') + ' bytes';
  replaceBank({name: 'MORSE.DAT', blob: result.bank});
  if (result.status === STOPPED) {
    const holds = report.clips === 0 ? 'no clip' :
        'only the ' + count(report.clips, 'clip') + ' before it';
    const where = report.stop_unreadable ? 'cannot be read' :
        report.stop_note ? report.stop_note : 'is not in the folder';
    said('bad', 'Stopped at line ' + report.stop_line + ": '" +
         report.stop_file + "' " + where +
         (report.stop_cause ? ' (' + report.stop_cause + ')' : '') +
         '. MORSE.DAT holds ' + holds + '.');
    offer('bank-download', result.bank, 'MORSE.DAT',
          'Download MORSE.DAT: ' + (report.clips === 0 ? 'no clip' :
              'only the ' + count(report.clips, 'clip') + ' before line ' +
              report.stop_line) + ' (' + bytes + ')', true);
    return;
  }
  const fittedNote = fitted.size ? ' (' + fitted.size + ' of them fitted)' : '';
  if (report.clips === 0) {
    said('warn', 'Packed no clip: ' + listName() + ' names none. ' +
         'MORSE.DAT is empty.');
    offer('bank-download', result.bank, 'MORSE.DAT',
          'Download MORSE.DAT: no clip', true);
    return;
  }
  said('ok', 'Packed ' + count(report.clips, 'clip') + fittedNote +
       ' into MORSE.DAT (' + bytes + ').');
  offer('bank-download', result.bank, 'MORSE.DAT',
        'Download MORSE.DAT (' + count(report.clips, 'clip') + ', ' + bytes +
        ')');
}

// Packs the list, telling how far it has come where that takes a while;
// more shows the run after the one before it.
async function pack(before, more) {
  const result = await run(Object.assign({op: 'pack'}, gather()), (line) => {
    verdict('idle', 'Packing ' + listName() + ': ' + line + '…');
  });
  packRun = result;
  show(result, 'sonabind ' + listName(), more);
  tellPack(result, before);
}

// Checks the rows after a run, keeping the run's verdict; a name that only
// "Choose a folder…" can find is told below it.
async function recheckQuietly() {
  const rows = await checkRows();
  if (!rows) return;
  offerFitFormats(rows);
  ListTable.update(rows);
  const advice = folderAdvice(rows);
  if (advice) {
    $('advice').textContent = advice;
    $('advice').classList.remove('hidden');
  }
}

$('pack-button').addEventListener('click', () => busyWhile(async () => {
  await pack();
  await recheckQuietly();
}));

$('check-list-button').addEventListener('click', () => busyWhile(async () => {
  const result = await run(Object.assign({op: 'check-list'}, gather()));
  show(result, 'sonabind --check ' + listName());
  await recheck();
}));

// The table's events: an edit checks the rows again; a file picked for a
// row takes the place its name says; a fitted clip is a new file that the
// row names, and the bank is packed again.
let recheckTimer = null;
ListTable.listen({
  change() {
    listChanged();
    clearTimeout(recheckTimer);
    recheckTimer = setTimeout(() => busyWhile(recheck), 400);
  },
  pick(index, file) {
    const row = ListTable.row(index);
    if (!row.text.trim()) ListTable.rename(index, file.name.replace(/\.[^.]*$/, ''));
    const name = ListTable.row(index).text;
    const path = listFolder() + name.replace(/\\/g, '/') + '.WAV';
    // The name finds its file ignoring case: one of another case goes.
    for (const key of Array.from(folderFiles.keys())) {
      if (key.toLowerCase() === path.toLowerCase()) folderFiles.delete(key);
    }
    folderFiles.set(path, file);
    busyWhile(recheck);
  },
  fit(index) {
    busyWhile(() => fitRow(index));
  },
});

// The table marks the rows whose clips were fitted here, by their paths
// from the list's folder.
function markFitted() {
  ListTable.markFitted(Array.from(fitted.keys(), (path) =>
    path.slice(listFolder().length)));
}

// The list's name for the fitted file at path (from the list's folder),
// as sonafit --list writes it: the row's folders as the row gives them,
// then FITTED and the fitted file's DOS name ("SOUNDS\\CD" as
// "SOUNDS\\FITTED\\CD").
function fittedName(text, path) {
  const last = Math.max(text.lastIndexOf('\\'), text.lastIndexOf('/'));
  const separator = last < 0 ? '\\' : text[last];
  const name = path.slice(path.lastIndexOf('/') + 1).replace(/\.wav$/i, '');
  return text.slice(0, last + 1) + 'FITTED' + separator + name.toUpperCase();
}

// Fits the row's clip into a new file of the page's folder, named as
// sonafit names it (SOUNDS/FITTED/CD.WAV for SOUNDS/CD.WAV), renames every
// row that names the clip to name the fitted file, as sonafit --list does,
// and packs the list again. A row fitted before is fitted again from its
// own clip.
async function fitRow(index) {
  const row = ListTable.row(index);
  const text = row.text;
  const path = listFolder() + row.check.path;
  const source = fitted.get(path) || path;
  const name = source.slice(listFolder().length);
  const key = $('fit-format').value;
  const [rate, bits, channels] = key.split('/').map(Number);
  const request = Object.assign(gather(), {
    op: 'fit', clip: folderFiles.get(source), name,
    format: {rate, bits, channels}});
  const result = await run(request);
  const made = (result.data[0] || {}).fitted;
  show(result, 'sonafit ' + name + ' -r ' + rate + ' -b ' + bits + ' -c ' +
       channels + (made ? ' ' + made : ''));
  if (!result.fitted || !made) {
    verdict('bad', text + ' could not be fitted: ' + lastMessage(result));
    return;
  }
  const into = listFolder() + made;
  // A file of that name in another case is the same file to DOS.
  for (const other of Array.from(folderFiles.keys())) {
    if (other.toLowerCase() === into.toLowerCase()) folderFiles.delete(other);
  }
  folderFiles.set(into, new File([result.fitted],
                                 into.slice(into.lastIndexOf('/') + 1),
                                 {type: 'audio/wav'}));
  fitted.set(into, source);
  const naming = [];
  for (let i = 0; i < ListTable.size(); ++i) {
    const check = ListTable.row(i).check;
    if (check && check.found && [path, source].includes(
        listFolder() + check.path)) {
      naming.push(i);
    }
  }
  if (path.toLowerCase() !== into.toLowerCase()) {
    ListTable.renameFitted(naming, fittedName(text, made));
  }
  markFitted();
  for (const id of ['list-download', 'folder-download']) withdraw(id);
  await pack('Fitted ' + text + ' to ' + formatLabel(key) + '.', true);
  await recheckQuietly();
}

$('add-row').addEventListener('click', () => ListTable.add());

$('save-list').addEventListener('click', () => busyWhile(async () => {
  const result = await run({op: 'save-list', rows: ListTable.names()});
  if (!result.list) {
    verdict('bad', 'The list could not be saved: ' + lastMessage(result));
    return;
  }
  offer('list-download', result.list, listName(),
        'Download ' + listName() + ' again (' +
        count(ListTable.size(), 'name') + ')', false, true);
  const codePage = $('code-page').value;
  verdict('ok', 'Saved ' + listName() + ' as DOS text (CR LF), ' +
          count(ListTable.size(), 'name') + '.',
          result.utf8Names ? count(result.utf8Names, 'name') + ' hold' +
              (result.utf8Names === 1 ? 's' : '') +
              ' characters that code page ' + codePage + ' lacks: ' +
              (result.utf8Names === 1 ? 'it is' : 'they are') +
              ' saved in UTF-8, which the tools read.' : '');
}));

// The folder as one zip: the list as the table holds it, every clip it
// finds (fitted ones, and the clips they were fitted from) and the bank
// packed from it.
$('save-folder').addEventListener('click', () => busyWhile(async () => {
  const rows = await checkRows();
  if (!rows) {
    verdict('bad', 'The list could not be read: ' + lastMessage(lastRun));
    return;
  }
  const base = listBase();
  const zipFiles = [];
  const taken = new Set();
  const sources = [];
  for (const row of rows) {
    if (!row.found || taken.has(row.path)) continue;
    taken.add(row.path);
    zipFiles.push([base + '/' + row.path, folderFiles.get(listFolder() + row.path)]);
    const source = fitted.get(listFolder() + row.path);
    if (source) sources.push(source.slice(listFolder().length));
  }
  const named = taken.size;
  for (const source of sources) {
    if (taken.has(source)) continue;
    taken.add(source);
    zipFiles.push([base + '/' + source, folderFiles.get(listFolder() + source)]);
  }
  const beside = taken.size - named;
  if (bank && bank.name === 'MORSE.DAT' && !$('bank-download').classList.contains('hidden')) {
    zipFiles.push([base + '/MORSE.DAT', bank.blob]);
  }
  const result = await run({op: 'zip-folder', zipFiles, rows: ListTable.names(),
                            listName: base + '/' + listName()});
  offer('folder-download', result.zip, base + '.zip',
        'Download ' + base + '.zip again (' + count(zipFiles.length, 'file') +
        ' and the list)', false, true);
  verdict('ok', 'Saved the folder as ' + base + '.zip: ' + listName() + ', ' +
          count(named, 'clip') +
          (fitted.size ? ' (' + count(fitted.size, 'fitted one', 'fitted ones') + ')' : '') +
          (beside ? ', the ' + count(beside, 'clip') +
              (beside === 1 ? ' it was' : ' they were') + ' fitted from' : '') +
          (zipFiles.length > taken.size ? ' and MORSE.DAT' : '') + '.');
}));

// A run on the bank: with the folder and its list when one is chosen,
// which the page shows names and differences from, and a check needs.
function bankRequest(op) {
  const request = {op, bank: bank.blob, bankName: bank.name, files: [], list: ''};
  return Object.assign(request, listPath() !== '' ? gather() : {});
}

// The command line of a run on the bank, as the page shows it.
function bankCommand(options) {
  return 'sonadump ' + options + bank.name +
      (listPath() !== '' ? ' ' + listName() : '');
}

// The listening page in its frame, as tall as its rows: its summary, and
// a row a player high for each record (the frame's document is the
// page's own to the browser, and can't be measured from here).
function showPage(blob, records) {
  offer('page-download', blob, bank.name + '.html',
        'Save the listening page (' + bank.name + '.html)');
  const frame = $('listening');
  frame.style.height = (14 + 3.4 * Math.max(records, 1)) + 'em';
  frame.src = urls['page-download'];
  frame.classList.remove('hidden');
}

$('show-button').addEventListener('click', () => busyWhile(async () => {
  const result = await run(bankRequest('show'));
  show(result, bankCommand('--html '));
  if (!result.page) {
    verdict('bad', 'The bank could not be shown: ' + lastMessage(result));
    return;
  }
  const report = result.data[0] || {};
  showPage(result.page, report.records || 0);
  verdict(report.problems || report.odd ? 'warn' : 'ok',
          'Showing the ' + count(report.records || 0, 'clip') + ' of ' +
          bank.name +
          (report.odd ? '; ' + count(report.odd, 'is', 'are') + ' of an odd format' : '') +
          (report.problems ? '; ' + count(report.problems, 'problem') : '') + '.');
}));

$('check-button').addEventListener('click', () => busyWhile(async () => {
  const result = await run(bankRequest('check'));
  show(result, bankCommand(''));
  const report = result.data[0] || {};
  if (result.status === FATAL || result.failure) {
    verdict('bad', 'The bank could not be checked: ' + lastMessage(result));
    return;
  }
  const text = report.list_verdict || '';
  verdict(result.status === 0 ? 'ok' : 'bad',
          text.charAt(0).toUpperCase() + text.slice(1) + '.');
}));

$('extract-button').addEventListener('click', () => busyWhile(async () => {
  const zipFolder = (listPath() !== '' ? listBase() :
                     bank.name.replace(/\.[^.]*$/, '')) + '-clips';
  const result = await run(Object.assign(bankRequest('extract'), {zipFolder}));
  show(result, bankCommand('-x ' + zipFolder + ' '));
  const report = result.data[0] || {};
  if (!result.zip) {
    withdraw('zip-download');
    verdict('bad', 'Nothing extracted: ' + lastMessage(result));
    return;
  }
  offer('zip-download', result.zip, zipFolder + '.zip');
  // "wrote 62 clips and MORSE.LST to /GAME-clips": the zip's folder.
  const text = (report.extraction || '').replace(' to /', ' to ');
  verdict(result.status === 0 ? 'ok' : 'warn',
          text.charAt(0).toUpperCase() + text.slice(1) + '.');
}));

refresh();
