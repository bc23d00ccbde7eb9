// SPDX-License-Identifier: MIT
// Tarnwick for require(): the module beside this file, loaded at once.
'use strict';
const { readFileSync } = require('node:fs');
const { join } = require('node:path');
const { createAPI, importsFor } = require('./api.cjs');

const module_ = new WebAssembly.Module(readFileSync(join(__dirname, 'tarnwick.wasm')));
module.exports = createAPI(new WebAssembly.Instance(module_, importsFor(module_)).exports);
// As the ES module's default export, so that one set of types serves both.
module.exports.default = module.exports;
