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
// there; returns the seconds-to-x mapping for the playhead.
export function drawRoll(svg, melody, { flats = false } = {}) {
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
  const width = Math.ceil(axisWidth + seconds * pixelsPerSecond + 16);
  const height = topMargin + rows * rowHeight + bottomMargin;
  const xOf = (time) => axisWidth + time * pixelsPerSecond;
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
  // A line each beat, a stronger one and a label each second's mark.
  const beatTicks = melody.division;
  const lastTick = notes.reduce((last, n) => Math.max(last, n.ticks + n.durationTicks), 0);
  for (let tick = 0; tick <= lastTick + beatTicks; tick += beatTicks) {
    const x = xOf(melody.secondsAt(tick));
    if (x > width) break;
    grid.append(element('line', {
      class: 'beat', x1: x, x2: x, y1: topMargin, y2: topMargin + rows * rowHeight,
    }));
  }
  for (let second = 0; xOf(second) <= width - 10; second += 1) {
    const x = xOf(second);
    grid.append(element('line', {
      class: 'second', x1: x, x2: x, y1: topMargin + rows * rowHeight, y2: topMargin + rows * rowHeight + 5,
    }));
    grid.append(element('text', {
      class: 'time', x, y: height - 8,
    }, `${second} s`));
  }
  svg.append(grid);

  const boxes = element('g', { class: 'notes' });
  for (const note of notes) {
    const x = xOf(note.time);
    const w = Math.max(2, note.duration * pixelsPerSecond - 1);
    const y = yOf(note.midi);
    const box = element('g', {
      class: 'note',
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
    boxes.append(box);
  }
  svg.append(boxes);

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
    describe: notes.length === 0
      ? 'No notes'
      : `${notes.length} notes from ${noteName(Math.min(...notes.map((n) => n.midi)), flats)} to ${noteName(Math.max(...notes.map((n) => n.midi)), flats)} over ${melody.seconds.toFixed(1)} seconds`,
  };
}
