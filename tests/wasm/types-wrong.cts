// SPDX-License-Identifier: MIT
// Uses the CommonJS types must refuse, each with the error its line names.
import tarnwick = require('tarnwick');

tarnwick.encode(42); // error TS2345
tarnwick.default.fileSize('AB C', { program: true }); // error TS2322
export = tarnwick.version * 2; // error TS2362
