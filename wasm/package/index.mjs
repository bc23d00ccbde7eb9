// SPDX-License-Identifier: MIT
// Tarnwick as an ES module, for node and for browsers: the module is read
// beside this file, by the file system in node and by fetch elsewhere.
import { createAPI, importsFor } from './api.mjs';

const location = new URL('./tarnwick.wasm', import.meta.url);
let bytes;
if (location.protocol === 'file:') {
  const { readFile } = await import('node:fs/promises');
  bytes = await readFile(location);
} else {
  const response = await fetch(location);
  if (!response.ok) throw new Error(`tarnwick: ${location} answered ${response.status}`);
  bytes = await response.arrayBuffer();
}
const module = await WebAssembly.compile(bytes);
const instance = await WebAssembly.instantiate(module, importsFor(module));
const api = createAPI(instance.exports);

export const {
  encode, encodeScore, fileSize, checkOptions, noteFor, version, scales, ciphers, rhythms, mappings, instruments,
} = api;
export { TarnwickError } from './api.mjs';
export default api;
