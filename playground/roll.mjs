// The piano roll: one row a semitone, notes as boxes over time, in SVG so
// that the boxes stay sharp at any zoom and carry their notes' numbers.

const svgNS = 'http://www.w3.org/2000/svg';
const sharpNames = ['C', 'C♯', 'D', 'D♯', 'E', 'F', 'F♯', 'G', 'G♯', 'A', 'A♯', 'B'];
const flatNames = ['C', 'D♭', 'D', 'E♭', 'E', 'F', 'G♭', 'G', 'A♭', 'A', 'B♭', 'B'];
const blackKeys = new Set([1, 3, 6, 8, 10]);

const rowHeight = 16;
const axisWidth = 44;
const topMargin = 8;
const bottomMargin = 26;
const pixelsPerSecond = 84;
// A longer piece is drawn narrower, so that a note of the longest duration
// does not make a roll of millions of pixels and lines.
const widest = 24000;
const closestBeats = 6;
const closestSeconds = 60;
const overhang = 4000;

export function noteName(midi, flats = false) {
  return `${(flats ? flatNames : sharpNames)[midi % 12]}${Math.floor(midi / 12) - 1}`;
}

function element(name, attributes = {}, text) {
  const node = document.createElementNS(svgNS, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  if (text !== undefined) node.textContent = text;
  return node;
}

// Draws `melody` (as readMidi gives it) into `svg`, replacing what was
// there, `accompaniment` (those of its notes that accompany) in a colour
// of their own; returns the seconds-to-x mapping for the playhead.
export function drawRoll(svg, melody, { flats = false, accompaniment = [] } = {}) {
  svg.replaceChildren();
  const { notes } = melody;
  let low = 60;
  let high = 72;
  if (notes.length > 0) {
    low = Math.min(...notes.map((n) => n.midi));
    high = Math.max(...notes.map((n) => n.midi));
  }
  // A note of margin each side, and at least an octave so that a short
  // melody is not drawn in giant rows.
  low = Math.max(0, low - 1);
  high = Math.min(127, Math.max(high + 1, low + 12));
  const rows = high - low + 1;
  const seconds = Math.max(melody.seconds, 1);
  const scale = Math.min(pixelsPerSecond, widest / seconds);
  const width = Math.ceil(axisWidth + seconds * scale + 16);
  const height = topMargin + rows * rowHeight + bottomMargin;
  const xOf = (time) => axisWidth + time * scale;
  const yOf = (midi) => topMargin + (high - midi) * rowHeight;
  // Wider than its box, the roll scrolls; narrower, the style stretches the
  // box and the rows, drawn on past the end, fill it at the same scale.
  svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
  svg.setAttribute('preserveAspectRatio', 'xMinYMin meet');
  svg.setAttribute('width', width);
  svg.setAttribute('height', height);

  const grid = element('g', { class: 'grid' });
  for (let midi = low; midi <= high; midi += 1) {
    const y = yOf(midi);
    grid.append(element('rect', {
      class: blackKeys.has(midi % 12) ? 'row black' : 'row',
      x: axisWidth, y, width: width - axisWidth + overhang, height: rowHeight,
    }));
    grid.append(element('text', {
      class: midi % 12 === 0 ? 'pitch octave' : 'pitch', x: axisWidth - 6, y: y + rowHeight - 3.5,
    }, noteName(midi, flats)));
    if (midi % 12 === 0) {
      grid.append(element('line', {
        class: 'octave-line', x1: 0, x2: width + overhang, y1: y + rowHeight, y2: y + rowHeight,
      }));
    }
  }
  // A line each beat, a stronger one and a label each second's mark; fewer
  // of them where they would run together.
  const beatWidth = xOf(melody.secondsAt(melody.division)) - xOf(0);
  const beatTicks = melody.division * Math.max(1, Math.ceil(closestBeats / beatWidth));
  const lastTick = notes.reduce((last, n) => Math.max(last, n.ticks + n.durationTicks), 0);
  for (let tick = 0; tick <= lastTick + beatTicks; tick += beatTicks) {
    const x = xOf(melody.secondsAt(tick));
    if (x > width) break;
    grid.append(element('line', {
      class: 'beat', x1: x, x2: x, y1: topMargin, y2: topMargin + rows * rowHeight,
    }));
  }
  const secondSteps = [1, 2, 5, 10, 30, 60, 300, 600, 1800, 3600];
  const secondStep = secondSteps.find((step) => step * scale >= closestSeconds)
    ?? Math.ceil(closestSeconds / scale / 3600) * 3600;
  for (let second = 0; xOf(second) <= width - 10; second += secondStep) {
    const x = xOf(second);
    grid.append(element('line', {
      class: 'second', x1: x, x2: x, y1: topMargin + rows * rowHeight, y2: topMargin + rows * rowHeight + 5,
    }));
    grid.append(element('text', {
      class: 'time', x, y: height - 8,
    }, `${second} s`));
  }
  svg.append(grid);

  // The accompaniment first, so that the melody is drawn over it.
  const accompanying = new Set(accompaniment);
  const boxes = element('g', { class: 'notes' });
  const under = element('g', { class: 'accompaniment' });
  boxes.append(under);
  for (const note of notes) {
    const x = xOf(note.time);
    const w = Math.max(2, note.duration * scale - 1);
    const y = yOf(note.midi);
    const box = element('g', {
      class: accompanying.has(note) ? 'note accompaniment' : 'note',
      'data-channel': note.channel,
      'data-midi': note.midi,
      'data-ticks': note.ticks,
      'data-duration-ticks': note.durationTicks,
      'data-time': note.time,
      'data-duration': note.duration,
      'data-velocity': note.velocity,
    });
    const lyric = note.lyric?.trim() ?? '';
    box.append(element('title', {}, lyric ? `${noteName(note.midi, flats)} “${lyric}”` : noteName(note.midi, flats)));
    box.append(element('rect', {
      x, y: y + 1, width: w, height: rowHeight - 2, rx: 3,
      'fill-opacity': (0.6 + 0.4 * note.velocity / 127).toFixed(2),
    }));
    if (lyric && w >= 12) {
      box.append(element('text', { class: 'lyric', x: x + 4, y: y + rowHeight - 4 }, lyric));
    }
    (accompanying.has(note) ? under : boxes).append(box);
  }
  svg.append(boxes);

  const own = notes.filter((note) => !accompanying.has(note));
  const span = (part) => `from ${noteName(Math.min(...part.map((n) => n.midi)), flats)} to ${
    noteName(Math.max(...part.map((n) => n.midi)), flats)}`;
  const playhead = element('line', {
    class: 'playhead', x1: axisWidth, x2: axisWidth, y1: 0, y2: topMargin + rows * rowHeight,
  });
  playhead.style.visibility = 'hidden';
  svg.append(playhead);
  return {
    playhead: (time) => {
      if (time === null) {
        playhead.style.visibility = 'hidden';
        return null;
      }
      const x = xOf(time);
      playhead.setAttribute('x1', x);
      playhead.setAttribute('x2', x);
      playhead.style.visibility = 'visible';
      return x;
    },
    describe: notes.length === 0 ? 'No notes' : `${own.length} notes ${span(own)}${
      accompaniment.length > 0 ? `, ${accompaniment.length} of the accompaniment ${span(accompaniment)}` : ''
    } over ${melody.seconds.toFixed(1)} seconds`,
  };
}
