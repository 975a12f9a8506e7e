// Puts the browser edition together as one file: the page, its style and
// script, and the worker's source (the zip library, the engine with its
// WebAssembly inlined, the worker) in a block the page reads as text. The
// page's policy lets in its own script and style by their hashes, and the
// listening page's style, which the bank pages it shows inherit.
//
// usage: node build_page.js PAGE_DIR ENGINE_JS ENGINE_WASM FFLATE_JS
//                           HTML_PAGE_CC OUT
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [pageDir, engineJs, engineWasm, fflateJs, htmlPageCc, out] =
    process.argv.slice(2);
if (!out) {
  console.error('usage: node build_page.js PAGE_DIR ENGINE_JS ENGINE_WASM ' +
                'FFLATE_JS HTML_PAGE_CC OUT');
  process.exit(2);
}

function read(file) {
  return fs.readFileSync(file, 'utf8');
}

function fail(message) {
  console.error('build_page.js: ' + message);
  process.exit(1);
}

function hash(text) {
  return "'sha256-" +
      crypto.createHash('sha256').update(text, 'utf8').digest('base64') + "'";
}

// A block of text inside the page must not end its own element early.
function inlined(text, what) {
  if (/<\/(script|style)|<!--/i.test(text)) {
    fail(what + ' holds markup that would end its block');
  }
  return text;
}

const listeningStyle = /kStyleHash\[\]\s*=\s*"(sha256-[A-Za-z0-9+/=]+)"/
    .exec(read(htmlPageCc));
if (!listeningStyle) fail(htmlPageCc + ': no kStyleHash');

const style = inlined(read(path.join(pageDir, 'page.css')).trim(), 'page.css');
// The table's script, then the page's, which uses it.
const script = inlined(
    ['list_table.js', 'page.js'].map((file) => read(path.join(pageDir, file)))
        .join('\n'),
    'the page\'s script');
const worker = inlined(
    [read(fflateJs), read(engineJs),
     // Handed to the engine as its binary: it then fetches nothing.
     "const engineWasm = '" + fs.readFileSync(engineWasm).toString('base64') +
         "';",
     read(path.join(pageDir, 'worker.js'))].join('\n'),
    'the worker');

const policy = [
  "default-src 'none'",
  "script-src " + hash(script) + " 'wasm-unsafe-eval'",
  "style-src " + hash(style) + " '" + listeningStyle[1] + "'",
  'worker-src blob:',
  'frame-src blob:',
  'media-src data:',
  "base-uri 'none'",
  "form-action 'none'",
  "require-trusted-types-for 'script'",
  'trusted-types sonabind',
].join('; ');

// Replaced by function, so that a '$' in the inlined code stays as it is.
const page = read(path.join(pageDir, 'page.html'))
    .replace('@POLICY@', () => policy)
    .replace('@STYLE@', () => style)
    .replace('@WORKER@', () => worker)
    .replace('@SCRIPT@', () => script);
fs.writeFileSync(out, page);
