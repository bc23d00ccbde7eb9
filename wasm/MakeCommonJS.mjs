// SPDX-License-Identifier: MIT
// The package's CommonJS copy of an ES module that imports nothing: its
// top-level exports become module.exports.
//   node MakeCommonJS.mjs IN.mjs OUT.cjs
import { readFileSync, writeFileSync } from 'node:fs';

const [input, output] = process.argv.slice(2);
const names = [];
const body = readFileSync(input, 'utf8').replace(
  /^export (class|function|const) (\w+)/gm, (_, kind, name) => {
    names.push(name);
    return `${kind} ${name}`;
  });
if (/^\s*(import|export)\b/m.test(body)) {
  console.error(`MakeCommonJS: ${input} has an import or export it cannot turn`);
  process.exit(1);
}
writeFileSync(output, `'use strict';\n${body}\nmodule.exports = { ${names.join(', ')} };\n`);
