// Runs a wasm program built by zarn under node, as its host: the four
// imports of the `host` module and the input blob that the program's `os`
// reads (the arguments and the input files).
//
// Usage: node [--experimental-wasm-memory64] host.js <module.wasm>
//            [--file <name> <path>]... [--] [argument]...
//
// The program's exit status is what it passes to host.exit. A trap prints
// "wasm trap: <message>" on standard error and ends with status 134.
'use strict';
const fs = require('fs');

const TRAP_STATUS = 134;

class Exit {
  constructor(code) {
    this.code = code;
  }
}

function u32(n) {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(n);
  return b;
}

function withLength(bytes) {
  return Buffer.concat([u32(bytes.length), bytes]);
}

// The blob: "ZRIN", version 1, the arguments, the files (u32 little-endian
// counts and lengths).
function inputBlob(args, files) {
  const parts = [Buffer.from('ZRIN'), Buffer.from([1]), u32(args.length)];
  for (const a of args) parts.push(withLength(Buffer.from(a)));
  parts.push(u32(files.length));
  for (const f of files) {
    parts.push(withLength(Buffer.from(f.name)));
    parts.push(withLength(f.data));
  }
  return Buffer.concat(parts);
}

function parseCommandLine(argv) {
  const files = [];
  let i = 1;
  while (i < argv.length && argv[i] === '--file') {
    files.push({name: argv[i + 1], data: fs.readFileSync(argv[i + 2])});
    i += 3;
  }
  if (argv[i] === '--') i++;
  return {module: argv[0], files, args: argv.slice(i)};
}

// Pointers and lengths are i32 on wasm32 and i64 (BigInt) on wasm64.
function num(v) {
  return typeof v === 'bigint' ? Number(v) : v;
}

function main() {
  const cmd = parseCommandLine(process.argv.slice(2));
  const blob = inputBlob(cmd.args, cmd.files);
  let taken = 0;
  let memory = null;
  const bytesAt = (p, n) => Buffer.from(memory.buffer, num(p), num(n));
  const host = {
    read_input(dst, cap) {
      const n = Math.min(num(cap), blob.length - taken);
      blob.copy(bytesAt(dst, n), 0, taken, taken + n);
      taken += n;
      return typeof cap === 'bigint' ? BigInt(n) : n;
    },
    write_output(src, len) {
      fs.writeSync(1, bytesAt(src, len));
    },
    write_error(src, len) {
      fs.writeSync(2, bytesAt(src, len));
    },
    exit(code) {
      throw new Exit(code);
    },
  };
  let module;
  try {
    module = new WebAssembly.Module(fs.readFileSync(cmd.module));
  } catch (e) {
    // wasm64 modules need node 20 or later with --experimental-wasm-memory64.
    fs.writeSync(2, `wasm host: node ${process.version} cannot compile ${cmd.module}: ${e.message}\n`);
    process.exitCode = 2;
    return;
  }
  const instance = new WebAssembly.Instance(module, {host});
  memory = instance.exports.memory;
  try {
    instance.exports._start();
  } catch (e) {
    if (e instanceof Exit) {
      process.exitCode = e.code & 0xff;
      return;
    }
    if (e instanceof WebAssembly.RuntimeError) {
      fs.writeSync(2, `wasm trap: ${e.message}\n`);
      process.exitCode = TRAP_STATUS;
      return;
    }
    throw e;
  }
  // _start always ends in host.exit.
  fs.writeSync(2, 'wasm host: _start returned without calling host.exit\n');
  process.exitCode = 1;
}

main();
