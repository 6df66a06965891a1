// A host of wasm libraries built by zarn with `--lib --import-memory`: it
// supplies, all from one import module, the memory, the three globals
// (constant data at __memory_base, a stack from __stack_pointer down to
// __stack_limit) and the host functions, then calls the library's exports.
//
// Usage: node [--experimental-wasm-memory64] lib_host.js <module.wasm>
//            <import module> <call>...
// A call is "<export>" or "<export>:<arg>,<arg>..." (integers; an argument
// ending in "n" is a BigInt, for i64 parameters and wasm64 pointers),
// optionally followed by "#<n>" when the result is a pointer to n bytes.
// Each call prints one line: its result, "-" for none, or for "#<n>" the
// bytes at the pointer as a JSON string. The stack pointer must be back at
// its first value after every call; otherwise the host ends with 1.
//
// ZARN_LIB_WIDE=1: a wasm64 library (64-bit memory and globals);
// ZARN_LIB_SHARED=1: a shared memory.
//
// Host functions offered: twice(x) = 2x, add3(a, b, c) = a + b + c,
// read_input() = 0 (no input).
'use strict';
const fs = require('fs');

const PAGES = 4;
const MEMORY_BASE = 1024;
const STACK_TOP = PAGES * 65536;
const STACK_LIMIT = 2 * 65536;

function main() {
  const [path, hostName, ...calls] = process.argv.slice(2);
  let module;
  try {
    module = new WebAssembly.Module(fs.readFileSync(path));
  } catch (e) {
    fs.writeSync(2, `lib host: node ${process.version} cannot compile ${path}: ${e.message}\n`);
    process.exitCode = 2;
    return;
  }
  const imports = {};
  let memory = null;
  let stackPointer = null;
  for (const imp of WebAssembly.Module.imports(module)) {
    if (imp.module !== hostName) {
      fs.writeSync(2, `lib host: an import from ${imp.module}, not ${hostName}\n`);
      process.exitCode = 2;
      return;
    }
  }
  // The memory's limits and the pointer type come from the module itself.
  const descr = WebAssembly.Module.imports(module).find((i) => i.name === 'memory');
  const wide = process.env.ZARN_LIB_WIDE === '1';
  const shared = process.env.ZARN_LIB_SHARED === '1';
  const pointer = (v) => (wide ? BigInt(v) : v);
  const memoryDescriptor = {initial: PAGES};
  if (shared) {
    memoryDescriptor.maximum = 65536;
    memoryDescriptor.shared = true;
  }
  if (wide) memoryDescriptor.index = 'i64';
  memory = new WebAssembly.Memory(memoryDescriptor);
  const valueType = wide ? 'i64' : 'i32';
  stackPointer = new WebAssembly.Global({value: valueType, mutable: true}, pointer(STACK_TOP));
  const env = {
    memory,
    __stack_pointer: stackPointer,
    __memory_base: new WebAssembly.Global({value: valueType, mutable: false}, pointer(MEMORY_BASE)),
    __stack_limit: new WebAssembly.Global({value: valueType, mutable: false}, pointer(STACK_LIMIT)),
    twice: (x) => x * 2,
    add3: (a, b, c) => a + b + c,
    read_input: () => 0,
  };
  imports[hostName] = env;
  if (descr === undefined) {
    fs.writeSync(2, 'lib host: the library does not import its memory\n');
    process.exitCode = 2;
    return;
  }
  const instance = new WebAssembly.Instance(module, imports);
  for (const request of calls) {
    const [call, bytesText] = request.split('#');
    const [name, argText] = call.split(':');
    const f = instance.exports[name];
    if (typeof f !== 'function') {
      fs.writeSync(2, `lib host: no exported function ${name}\n`);
      process.exitCode = 2;
      return;
    }
    const args = argText === undefined ? [] : argText.split(',').map((a) => (a.endsWith('n') ? BigInt(a.slice(0, -1)) : Number(a)));
    const r = f(...args);
    let text;
    if (r === undefined) {
      text = '-';
    } else if (bytesText !== undefined) {
      const bytes = Buffer.from(memory.buffer, Number(r), Number(bytesText));
      text = JSON.stringify(bytes.toString('latin1'));
    } else {
      text = String(r);
    }
    fs.writeSync(1, text + '\n');
    if (BigInt(stackPointer.value) !== BigInt(STACK_TOP)) {
      fs.writeSync(2, `lib host: ${name} left the stack pointer at ${stackPointer.value}, not ${STACK_TOP}\n`);
      process.exitCode = 1;
      return;
    }
  }
}

main();
