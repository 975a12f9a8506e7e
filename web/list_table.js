// The list as a table to fix: a row per line, with what a run finds for
// it (the same check as sonabind --check), a name to edit with the names
// near it offered, a file to pick or drop for it, a clip to fit, and rows
// to add, remove and move. The table is the list: the page packs, checks
// and saves what it holds.
'use strict';

const ListTable = (() => {
  // Each row: the name's bytes as the list held them (null once edited),
  // its text, and what the last check found for it (null until then).
  let rows = [];
  let handlers = {};
  let fitLabel = '';
  let modified = false;  // rows edited, added, moved or removed
  // The paths of clips fitted in the page, whose rows are marked.
  let fittedPaths = new Set();
  // Where an action wants the focus: {index, key}, the key of an element
  // of that row ('name', 'use-0', 'pick', 'fit', 'up', 'down', 'remove').
  // It is kept until a rebuild finds that element: "Use ..." hands the
  // focus to a fix that the next check may only then offer.
  let wanted = null;
  // Rows are built this many at a time, each batch a task of its own, so
  // that a long list never holds the page still.
  const ROWS_AT_ONCE = 20;
  let building = 0;  // the rebuild under way; a newer one stops it
  const body = () => document.querySelector('#list-table tbody');

  function fromHex(hex) {
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; ++i) {
      bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
    }
    return bytes;
  }

  // "1,234,567": the grouping of toLocaleString('en'), without the cost of
  // a call into the browser's locale data for each of a thousand rows.
  function grouped(n) {
    return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(text, label, key, action) {
    const node = element('button', 'quiet', text);
    node.type = 'button';
    node.dataset.key = key;
    node.setAttribute('aria-label', label);
    node.addEventListener('click', action);
    return node;
  }

  function mark(className, text) {
    return element('span', 'mark ' + className, text);
  }

  // What the check found for the row's file, and its marks.
  function formatCell(check) {
    const cell = element('td', 'format');
    if (!check) return cell;
    if (check.found && fittedPaths.has(check.path)) {
      cell.append(mark('fitted', 'fitted'), ' ');
    }
    if (!check.found) {
      cell.append(mark('missing', 'missing'));
      return cell;
    }
    cell.append(element('span', 'text', check.format), ' ');
    if (check.cut) cell.append(mark('cut', 'cut at 50000'));
    if (check.problem) cell.append(mark('damaged', 'damaged: ' + check.problem));
    if (check.odd) cell.append(mark('odd', 'odd format'));
    return cell;
  }

  // The file's path, breakable after its folders.
  function fileCell(check) {
    const cell = element('td', 'file');
    if (!check || !check.found) return cell;
    check.path.split('/').forEach((part, index, parts) => {
      cell.append(part + (index + 1 < parts.length ? '/' : ''));
      if (index + 1 < parts.length) cell.append(document.createElement('wbr'));
    });
    return cell;
  }

  // The row's fixes: the near names to take, a file to pick, the clip to
  // fit, and its place in the list.
  function fixCell(index) {
    const row = rows[index];
    const check = row.check;
    const line = index + 1;
    const cell = element('td');
    const fixes = element('div', 'fixes');
    if (check && !check.found) {
      check.near.slice(0, 3).forEach((name, which) => {
        fixes.append(button('Use ' + name, 'Line ' + line + ': use ' + name,
                            'use-' + which, () => {
                              wanted = nextFix(index);
                              rename(index, name);
                            }));
      });
    }
    const pick = element('label', 'button', 'Pick a file…');
    const input = element('input');
    input.type = 'file';
    input.dataset.key = 'pick';
    // Any sound that the fitting reads: a clip of another format is
    // offered a fit.
    input.accept = '.wav,.aif,.aiff,.au,.flac,.ogg,.oga,.opus,.mp3,audio/*';
    input.setAttribute('aria-label', 'Pick a file for line ' + line);
    input.addEventListener('change', () => {
      if (input.files[0]) handlers.pick(index, input.files[0]);
    });
    pick.append(input);
    fixes.append(pick);
    if (check && check.found && fitLabel && (check.odd || !check.pcm)) {
      fixes.append(button('Fit to ' + fitLabel,
                          'Line ' + line + ': fit its clip to ' + fitLabel,
                          'fit', () => handlers.fit(index)));
    }
    fixes.append(
        button('↑', 'Move line ' + line + ' up', 'up', () => move(index, -1, 'up')),
        button('↓', 'Move line ' + line + ' down', 'down',
               () => move(index, 1, 'down')),
        button('Remove', 'Remove line ' + line, 'remove', () => remove(index)));
    cell.append(fixes);
    return cell;
  }

  function nameCell(index) {
    const row = rows[index];
    const line = index + 1;
    const cell = element('td', 'name');
    const input = element('input');
    input.type = 'text';
    input.value = row.text;
    input.size = Math.min(Math.max(row.text.length + 2, 14), 40);
    input.spellcheck = false;
    input.dataset.key = 'name';
    input.setAttribute('aria-label', 'Name on line ' + line);
    if (row.check && !row.check.found && row.check.near.length > 0) {
      const list = element('datalist');
      list.id = 'near-' + line;
      for (const name of row.check.near) list.append(new Option(name));
      cell.append(list);
      input.setAttribute('list', list.id);
    }
    // The name is the row's as it is typed, and checked a moment after the
    // last key; the box is left as it is, caret and all.
    input.addEventListener('input', () => typed(index, input.value));
    // Why a name finds no file, under it.
    if (row.check && !row.check.found) {
      const why = element('div', 'why', row.check.why);
      why.id = 'why-' + line;
      input.setAttribute('aria-describedby', why.id);
      cell.append(why);
    }
    input.addEventListener('keydown', (event) => {
      if (!event.altKey || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) {
        return;
      }
      event.preventDefault();
      move(index, event.key === 'ArrowUp' ? -1 : 1, 'name');
    });
    cell.prepend(input);
    return cell;
  }

  function rowElement(index) {
    const check = rows[index].check;
    const tr = element('tr');
    tr.dataset.index = String(index);
    if (check && !check.found) tr.className = 'missing';
    else if (check && check.odd) tr.className = 'odd';
    tr.append(element('td', 'number', String(index + 1)), nameCell(index),
              fileCell(check),
              element('td', 'number',
                      check && check.found ? grouped(check.bytes) : ''),
              formatCell(check), fixCell(index));
    draggable(tr, index);
    return tr;
  }

  // The element of row index that key names, once its row is built.
  function keyed(index, key) {
    const tr = body().querySelector('tr[data-index="' + index + '"]');
    return tr && tr.querySelector('[data-key="' + key + '"]');
  }

  // Where focus is in the table, to find it again after a rebuild.
  function focusNow() {
    const active = document.activeElement;
    const tr = active && active.closest && active.closest('#list-table tr');
    if (!tr || !active.dataset.key) return null;
    return {index: Number(tr.dataset.index), key: active.dataset.key,
            caret: active.type === 'text' ?
                [active.selectionStart, active.selectionEnd] : null};
  }

  // Focuses the element that the action wants, or the one that was
  // focused, without moving the page.
  function refocus(target, caret) {
    target.focus({preventScroll: true});
    if (caret && target.setSelectionRange) target.setSelectionRange(...caret);
  }

  // Rebuilds the table's rows, a batch a task, keeping the focus where it
  // was or where an action wants it.
  function render() {
    const tbody = body();
    const mine = ++building;
    const was = focusNow();
    const target = wanted || was;
    let focused = false;
    const focusIfBuilt = () => {
      if (focused || !target || target.index >= rows.length) return;
      const node = keyed(target.index, target.key);
      if (node) {
        refocus(node, was && target === was ? was.caret : null);
        if (target === wanted) wanted = null;
        focused = true;
      }
    };
    // Each batch takes the place of the rows it rebuilds, so that the
    // table neither shrinks under the page nor sheds all its old rows in
    // one task.
    const batch = (from) => {
      if (mine !== building) return;
      const to = Math.min(from + ROWS_AT_ONCE, rows.length);
      for (let index = from; index < to; ++index) {
        const old = tbody.children[index];
        const tr = rowElement(index);
        if (old) old.replaceWith(tr);
        else tbody.append(tr);
      }
      if (to === rows.length) {
        while (tbody.children.length > rows.length) {
          tbody.lastElementChild.remove();
        }
      }
      // No scrolling back and no measuring here: each is a layout of the
      // whole table, and rows rebuilt in place, with the browser's scroll
      // anchoring, keep the page where it was.
      focusIfBuilt();
      if (to < rows.length) {
        setTimeout(() => batch(to), 0);
        return;
      }
      // The row that an action wants focused, before its fix exists: its
      // name, and the fix once a check offers it.
      if (!focused && target && target.index < rows.length) {
        const name = keyed(target.index, 'name');
        if (name) refocus(name, null);
        if (target !== wanted) wanted = null;
      }
      handlers.rendered && handlers.rendered();
    };
    if (rows.length === 0) {
      tbody.replaceChildren();
      return;
    }
    batch(0);
  }

  // The fix that "Use ..." on row index hands the focus to: the next row
  // that finds no file, its first fix; else the row's own name.
  function nextFix(index) {
    for (let next = index + 1; next < rows.length; ++next) {
      const check = rows[next].check;
      if (check && !check.found) {
        return {index: next, key: check.near.length ? 'use-0' : 'pick'};
      }
    }
    return {index, key: 'name'};
  }

  // Rows move by dragging too, and a file dropped on a row is picked.
  function draggable(tr, index) {
    tr.draggable = true;
    tr.addEventListener('dragstart', (event) => {
      event.dataTransfer.setData('text/x-sonabind-row', String(index));
      tr.classList.add('dragging');
    });
    tr.addEventListener('dragend', () => tr.classList.remove('dragging'));
    tr.addEventListener('dragover', (event) => {
      event.preventDefault();
      tr.classList.add('drop-target');
    });
    tr.addEventListener('dragleave', () => tr.classList.remove('drop-target'));
    tr.addEventListener('drop', (event) => {
      event.preventDefault();
      tr.classList.remove('drop-target');
      const file = event.dataTransfer.files[0];
      if (file) {
        handlers.pick(index, file);
        return;
      }
      const from = Number(event.dataTransfer.getData('text/x-sonabind-row'));
      if (!Number.isNaN(from) && from !== index) {
        const [moved] = rows.splice(from, 1);
        rows.splice(index, 0, moved);
        wanted = {index, key: 'name'};
        changed();
      }
    });
  }

  // An edit: the list is another, and is checked again. A check moves
  // with its row; a row renamed has none until the next check.
  function changed() {
    modified = true;
    render();
    handlers.change();
  }

  function rename(index, text) {
    if (rows[index].text === text) return;
    rows[index].text = text;
    rows[index].bytes = null;
    rows[index].check = null;
    if (!wanted) wanted = {index, key: 'name'};
    changed();
  }

  // A name being typed: the row's text, checked after a pause; the table
  // is not rebuilt under the keeper's fingers until that check.
  function typed(index, text) {
    rows[index].text = text;
    rows[index].bytes = null;
    modified = true;
    handlers.change();
  }

  function move(index, by, key) {
    const to = index + by;
    if (to < 0 || to >= rows.length) return;
    [rows[index], rows[to]] = [rows[to], rows[index]];
    wanted = {index: to, key};
    changed();
  }

  function remove(index) {
    rows.splice(index, 1);
    wanted = rows.length ?
        {index: Math.min(index, rows.length - 1), key: 'name'} : null;
    changed();
  }

  return {
    // Calls on.change() after an edit, on.pick(index, file) for a file
    // given to a row, on.fit(index) for a clip to fit, and on.rendered()
    // once the rows are all built.
    listen(on) {
      handlers = on;
    },
    // The rows of a list as its check found them.
    load(checks) {
      rows = checks.map((check) => ({
        bytes: fromHex(check.name_hex), text: check.shown, check}));
      modified = false;
      wanted = null;
      render();
    },
    // The checks of the rows as they stand, in order.
    update(checks) {
      rows.forEach((row, index) => {
        row.check = checks[index] || null;
      });
      render();
    },
    // The format that the fit buttons offer, as the menu names it; the
    // rows are rebuilt where it changes.
    fitTo(label) {
      if (label === fitLabel) return;
      fitLabel = label;
      render();
    },
    // The paths of the clips fitted in the page, marked where rows find
    // them at the next rebuild.
    markFitted(paths) {
      fittedPaths = new Set(paths);
    },
    add() {
      rows.push({bytes: null, text: '', check: null});
      wanted = {index: rows.length - 1, key: 'name'};
      changed();
    },
    rename,
    // The rows of indices renamed text, as a fit renames them: the list is
    // another, checked again by the caller, and the focus stays.
    renameFitted(indices, text) {
      for (const index of indices) {
        rows[index].text = text;
        rows[index].bytes = null;
        rows[index].check = null;
      }
      modified = true;
      render();
    },
    // What the worker writes as the list: each row's bytes, or its text.
    names() {
      return rows.map((row) => (
          row.bytes ? {bytes: row.bytes} : {text: row.text}));
    },
    row(index) {
      return rows[index];
    },
    // True once the table holds another list than the list's file.
    edited() {
      return modified;
    },
    size() {
      return rows.length;
    },
  };
})();
