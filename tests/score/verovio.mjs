// SPDX-License-Identifier: MIT
// Renders each MusicXML score given with verovio, a reader nobody here wrote:
// PREFIX.svg (the first page), PREFIX.mid (verovio's own MIDI rendering of
// the notes it read) and PREFIX.mei (the encoding it made of the score, with
// its key and time signatures), for score_test.py to compare.
//   node verovio.mjs NODE_MODULES IN.musicxml:PREFIX...
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, ...jobs] = process.argv.slice(2);
const load = (path) => import(pathToFileURL(join(modules, 'verovio', 'dist', path)).href);
const { default: createVerovioModule } = await load('verovio-module.mjs');
const { VerovioToolkit } = await load('verovio.mjs');
const toolkit = new VerovioToolkit(await createVerovioModule());
toolkit.setOptions({ inputFrom: 'musicxml', breaks: 'auto', adjustPageHeight: true });
let failed = false;
for (const job of jobs) {
  const at = job.lastIndexOf(':');
  const [input, prefix] = [job.slice(0, at), job.slice(at + 1)];
  if (!toolkit.loadData(readFileSync(input, 'utf8'))) {
    console.error(`verovio could not read ${input}: ${toolkit.getLog()}`);
    failed = true;
    continue;
  }
  writeFileSync(`${prefix}.svg`, toolkit.renderToSVG(1));
  writeFileSync(`${prefix}.mid`, Buffer.from(toolkit.renderToMIDI(), 'base64'));
  writeFileSync(`${prefix}.mei`, toolkit.getMEI());
  const log = toolkit.getLog();
  if (log.trim() !== '') {
    console.error(`verovio on ${input}:\n${log}`);
  }
}
process.exit(failed ? 1 : 0);
