#!/usr/bin/env node
// W/L/D of one program over one or more PGNs of the match runner, and the runner's own
// trinomial GSPRT of them taken together: for a match that was cut off and carried on with
// another opening seed.
// Usage: tools/sprt_combine_trinomial.mjs ELO0 ELO1 NEW_NAME FILE.pgn [FILE.pgn ...]
import { readFileSync } from 'node:fs';
import { sprtStatus } from '../../shared/tools/match/lib/stats.mjs';

const [elo0, elo1, name, ...files] = process.argv.slice(2);
if (!files.length) {
  console.error('usage: sprt_combine_trinomial.mjs ELO0 ELO1 NEW_NAME FILE.pgn [FILE.pgn ...]');
  process.exit(2);
}
let w = 0, l = 0, d = 0;
for (const file of files) {
  let white = null, black = null;
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const m = line.match(/^\[(\w+) "(.*)"\]/);
    if (!m) continue;
    if (m[1] === 'White') white = m[2];
    else if (m[1] === 'Black') black = m[2];
    else if (m[1] === 'Result') {
      const r = m[2];
      if (r === '1/2-1/2') d++;
      else if (r === '1-0' || r === '0-1') {
        const winner = r === '1-0' ? white : black;
        if (winner === name) w++; else l++;
      }
    }
  }
}
const s = sprtStatus(w, l, d, { elo0: +elo0, elo1: +elo1, alpha: 0.05, beta: 0.05 });
const n = w + l + d, score = n ? (w + d / 2) / n : 0.5;
console.log(`${name}: ${w}-${l}-${d} (W-L-D) in ${n} games, ${(100 * score).toFixed(1)}%, ` +
  `LLR ${s.llr.toFixed(2)} [${s.lower.toFixed(2)}, ${s.upper.toFixed(2)}] ${s.decision ?? 'running'}`);
