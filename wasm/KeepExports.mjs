// SPDX-License-Identifier: MIT
// Keeps only the memory and the C calls among a module's exports, and the
// code only they reach, through binaryen's wasm-metadce, then shrinks it
// again with wasm-opt.
//   node KeepExports.mjs IN.wasm OUT.wasm
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [input, output] = process.argv.slice(2);
const module = new WebAssembly.Module(readFileSync(input));
const kept = (name) => name === 'memory' || name.startsWith('Tarnwick');
const graph = WebAssembly.Module.exports(module).map(({ name }) =>
  kept(name) ? { name, export: name, root: true } : { name, export: name });
for (const { module: from, name } of WebAssembly.Module.imports(module)) {
  graph.push({ name: `import ${from}.${name}`, import: [from, name] });
}
const scratch = mkdtempSync(join(tmpdir(), 'tarnwick-exports-'));
try {
  writeFileSync(join(scratch, 'graph.json'), JSON.stringify(graph));
  execFileSync('wasm-metadce', [input, '--graph-file', join(scratch, 'graph.json'),
    '-o', join(scratch, 'kept.wasm')], { stdio: ['ignore', 'ignore', 'inherit'] });
  // A module's memory starts zeroed, and emcc puts nothing below 1024, so
  // wasm-opt may leave zeros out of the data and fold low addresses. Run
  // again once stripped, it takes some 90 bytes more out of the code.
  const shrink = ['-Oz', '--converge', '--zero-filled-memory', '--low-memory-unused'];
  execFileSync('wasm-opt', [...shrink, '--strip-debug', '--strip-producers',
    join(scratch, 'kept.wasm'), '-o', join(scratch, 'stripped.wasm')], { stdio: 'inherit' });
  execFileSync('wasm-opt', [...shrink, join(scratch, 'stripped.wasm'), '-o', output],
    { stdio: 'inherit' });
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
const left = WebAssembly.Module.exports(new WebAssembly.Module(readFileSync(output)));
const extra = left.filter(({ name }) => !kept(name));
if (extra.length > 0) {
  console.error(`KeepExports: ${extra.map(({ name }) => name).join(', ')} still exported`);
  process.exit(1);
}
