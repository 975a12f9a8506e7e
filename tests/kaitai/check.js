// Checks that doc/morse_dat.ksy reads banks into exactly the records that
// sonadump --json gives: the bundled example's bank and random ones that
// the real sonabind packs.
//
// usage: node check.js KSY SONABIND SONADUMP EXAMPLE_DIR [CASES]
'use strict';

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const yaml = require('js-yaml');
const KaitaiStream = require('kaitai-struct/KaitaiStream');
const KaitaiStructCompiler = require('kaitai-struct-compiler');

// Compiles the description to JavaScript and loads the parser it makes.
async function loadParser(ksyPath) {
  const ksy = yaml.load(fs.readFileSync(ksyPath, 'utf8'));
  const files = await new KaitaiStructCompiler().compile(
      'javascript', ksy, null, false);
  const source = files['MorseDat.js'];
  assert(source, 'the compiler gives MorseDat.js');
  const module = {exports: {}};
  const load = new Function('module', 'exports', 'require', source);
  load(module, module.exports, (name) => {
    assert.strictEqual(name, 'kaitai-struct/KaitaiStream');
    return KaitaiStream;
  });
  return module.exports;
}

// The first "fmt " chunk of a parsed WAVE header, or null.
function formatChunk(wave) {
  for (let list = wave.chunks; list && list.first; list = list.rest) {
    if (list.first.id === 'fmt ' && list.first.body.formatTag !== undefined) {
      return list.first.body;
    }
  }
  return null;
}

// The records as the description reads them, in --json's terms.
function readWithKsy(MorseDat, bankPath) {
  const bytes = fs.readFileSync(bankPath);
  const bank = new MorseDat(new KaitaiStream(bytes));
  let offset = 0;
  return bank.records.map((record, i) => {
    const clip = record.clip;
    const seen = {record: i + 1, offset, bytes: record.lenClip};
    offset += 2 + record.lenClip;
    seen.kind = clip.isWave ? 'wave' : 'data';
    if (clip.isWave) {
      const format = formatChunk(clip.wave);
      if (format) {
        seen.format_tag = format.formatTag;
        seen.sample_rate = format.sampleRate;
        seen.bits_per_sample = format.bitsPerSample;
        seen.channels = format.channels;
      }
      // sonabind cuts at 50,000 bytes and nowhere else.
      seen.cut = record.lenClip === 50000 && clip.wave.lenRiff + 8 > record.lenClip;
    }
    return seen;
  });
}

// Runs a tool; its status must be 0, or 1 for a finding it tells.
function run(command, args, cwd) {
  const result = childProcess.spawnSync(command, args, {cwd});
  assert(result.status === 0 || result.status === 1,
         `${command} ${args.join(' ')}: status ${result.status} ` +
             String(result.stderr));
  return result.stdout;
}

function pack(sonabind, folder, list) {
  run(sonabind, [list], folder);
}

// The same fields of sonadump --json.
function readWithSonadump(sonadump, bankPath) {
  const out = run(sonadump, ['--json', bankPath]);
  const fields = ['record', 'offset', 'bytes', 'kind', 'format_tag',
                  'sample_rate', 'bits_per_sample', 'channels', 'cut'];
  return out.toString().split('\n').filter((line) => line).map((line) => {
    const record = JSON.parse(line);
    const kept = {};
    for (const field of fields) {
      if (field in record) kept[field] = record[field];
    }
    return kept;
  });
}

// A random clip: a WAVE file of some format, sometimes longer than a
// record holds, with other chunks about it; or raw bytes.
function randomClip(random) {
  const pick = (n) => Math.floor(random() * n);
  if (pick(5) === 0) return Buffer.from(Array.from({length: pick(40)}, () => pick(256)));
  const channels = 1 + pick(2);
  const bits = [8, 16][pick(2)];
  const rate = [8000, 11025, 22050][pick(3)];
  const fmt = Buffer.alloc(16);
  fmt.writeUInt16LE(pick(4) === 0 ? 0xFFFE : 1, 0);
  fmt.writeUInt16LE(channels, 2);
  fmt.writeUInt32LE(rate, 4);
  fmt.writeUInt32LE(rate * channels * bits / 8, 8);
  fmt.writeUInt16LE(channels * bits / 8, 12);
  fmt.writeUInt16LE(bits, 14);
  const chunk = (id, body) => {
    const header = Buffer.alloc(8);
    header.write(id, 0, 'ascii');
    header.writeUInt32LE(body.length, 4);
    return Buffer.concat([header, body, Buffer.alloc(body.length % 2)]);
  };
  const data = Buffer.alloc([0, 1 + pick(3000), 60000][pick(3)], 0x80);
  const chunks = [chunk('fmt ', fmt), chunk('data', data)];
  if (pick(2) === 0) chunks.unshift(chunk('LIST', Buffer.alloc(1 + pick(9))));
  if (pick(2) === 0) chunks.push(chunk('cue ', Buffer.alloc(pick(7))));
  const body = Buffer.concat([Buffer.from('WAVE'), ...chunks]);
  const header = Buffer.alloc(8);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(body.length, 4);
  return Buffer.concat([header, body]);
}

function compare(MorseDat, sonadump, bankPath, what) {
  const expected = readWithSonadump(sonadump, bankPath);
  assert.deepStrictEqual(readWithKsy(MorseDat, bankPath), expected, what);
  return expected.length;
}

async function main() {
  const args = process.argv.slice(2);
  const [ksyPath, sonabind, sonadump, example] =
      args.slice(0, 4).map((arg) => path.resolve(arg));
  const cases = args[4] || '30';
  if (args.length < 4) {
    console.error('usage: node check.js KSY SONABIND SONADUMP EXAMPLE_DIR [CASES]');
    process.exit(2);
  }
  const MorseDat = await loadParser(ksyPath);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ksy-'));
  try {
    fs.cpSync(example, path.join(work, 'example'), {recursive: true});
    pack(sonabind, path.join(work, 'example'), 'MORSE.LST');
    const exampleRecords = compare(
        MorseDat, sonadump, path.join(work, 'example', 'MORSE.DAT'), 'example');
    console.log(`example: ${exampleRecords} records read alike`);

    let seed = 20261222;
    const random = () => {  // a small LCG: the same banks on every run
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    let records = 0;
    for (let n = 0; n < Number(cases); ++n) {
      const folder = path.join(work, `bank${n}`);
      fs.mkdirSync(folder);
      const names = [];
      for (let i = Math.floor(random() * 12); i > 0; --i) {
        const name = `C${names.length}`;
        fs.writeFileSync(path.join(folder, `${name}.WAV`), randomClip(random));
        names.push(name);
      }
      fs.writeFileSync(path.join(folder, 'LIST'),
                       names.map((name) => `${name}\r\n`).join(''));
      pack(sonabind, folder, 'LIST');
      records += compare(MorseDat, sonadump, path.join(folder, 'MORSE.DAT'),
                         `random bank ${n}`);
    }
    console.log(`${cases} random banks: ${records} records read alike`);
  } finally {
    fs.rmSync(work, {recursive: true, force: true});
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
