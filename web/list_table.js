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
  const body = () => document.querySelector('#list-table tbody');

  function fromHex(hex) {
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; ++i) {
      bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
    }
    return bytes;
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(text, label, action) {
    const node = element('button', 'quiet', text);
    node.type = 'button';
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
      for (const name of check.near.slice(0, 3)) {
        fixes.append(button('Use ' + name, 'Line ' + line + ': use ' + name,
                            () => rename(index, name)));
      }
    }
    const pick = element('label', 'button', 'Pick a file…');
    const input = element('input');
    input.type = 'file';
    input.accept = '.wav,.WAV';
    input.setAttribute('aria-label', 'Pick a file for line ' + line);
    input.addEventListener('change', () => {
      if (input.files[0]) handlers.pick(index, input.files[0]);
    });
    pick.append(input);
    fixes.append(pick);
    if (check && check.found && fitLabel && (check.odd || !check.pcm)) {
      fixes.append(button('Fit to ' + fitLabel,
                          'Line ' + line + ': fit its clip to ' + fitLabel,
                          () => handlers.fit(index)));
    }
    fixes.append(
        button('↑', 'Move line ' + line + ' up', () => move(index, -1)),
        button('↓', 'Move line ' + line + ' down', () => move(index, 1)),
        button('Remove', 'Remove line ' + line, () => remove(index)));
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
    input.setAttribute('aria-label', 'Name on line ' + line);
    if (row.check && !row.check.found && row.check.near.length > 0) {
      const list = element('datalist');
      list.id = 'near-' + line;
      for (const name of row.check.near) list.append(new Option(name));
      cell.append(list);
      input.setAttribute('list', list.id);
    }
    input.addEventListener('change', () => rename(index, input.value));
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
      move(index, event.key === 'ArrowUp' ? -1 : 1);
    });
    cell.prepend(input);
    return cell;
  }

  function render(focusLine) {
    const tbody = body();
    tbody.textContent = '';
    rows.forEach((row, index) => {
      const check = row.check;
      const tr = element('tr');
      if (check && !check.found) tr.className = 'missing';
      else if (check && check.odd) tr.className = 'odd';
      const line = element('td', 'number', String(index + 1));
      tr.append(line, nameCell(index), fileCell(check),
                element('td', 'number',
                        check && check.found ? check.bytes.toLocaleString('en') : ''),
                formatCell(check), fixCell(index));
      draggable(tr, index);
      tbody.append(tr);
    });
    if (focusLine !== undefined) {
      const input = tbody.querySelectorAll('input[type=text]')[focusLine - 1];
      if (input) input.focus();
    }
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
        changed(index + 1);
      }
    });
  }

  function changed(focusLine) {
    modified = true;
    for (const row of rows) row.check = null;  // until the next check
    render(focusLine);
    handlers.change();
  }

  function rename(index, text) {
    if (rows[index].text === text) return;
    rows[index].text = text;
    rows[index].bytes = null;
    changed(index + 1);
  }

  function move(index, by) {
    const to = index + by;
    if (to < 0 || to >= rows.length) return;
    [rows[index], rows[to]] = [rows[to], rows[index]];
    changed(to + 1);
  }

  function remove(index) {
    rows.splice(index, 1);
    changed(Math.min(index + 1, rows.length) || undefined);
  }

  return {
    // Calls on(change) after an edit, on(pick, index, file) for a file
    // given to a row, on(fit, index) for a clip to fit.
    listen(on) {
      handlers = on;
    },
    // The rows of a list as its check found them.
    load(checks) {
      rows = checks.map((check) => ({
        bytes: fromHex(check.name_hex), text: check.shown, check}));
      modified = false;
      render();
    },
    // The checks of the rows as they stand, in order.
    update(checks) {
      rows.forEach((row, index) => {
        row.check = checks[index] || null;
      });
      render();
    },
    // The format that the fit buttons offer, as the menu names it.
    fitTo(label) {
      fitLabel = label;
      render();
    },
    add() {
      rows.push({bytes: null, text: '', check: null});
      changed(rows.length);
    },
    rename,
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
