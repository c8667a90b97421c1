// Gives a page's requestAnimationFrame callbacks the time of the frame they draw (see
// frame_clock_script.h). A function of the frame period and of how long after its grid point a
// frame's work starts at the earliest (`offset`, ms), called by the line the engine appends.
// The child hook starts a frame's work `offset` ms after its grid point, never earlier, and later
// only for a frame that came late; so most updates start at the same moment of the period. The
// script counts where in the period each start fell (half-millisecond bins, from the first start)
// and lays the grid through the moment most starts fell at. A start belongs to the period it falls
// in (give or take the millisecond WebKit rounds it to), and its callbacks get the grid point
// that ends that period; every frame shows a later time than the one before.
(period, offset) => {
  const raf = window.requestAnimationFrame;
  const binWidth = 0.5;
  const rounding = 1;
  const bins = Math.max(1, Math.ceil(period / binWidth));
  const seen = new Uint32Array(bins);
  let base = null;
  let phase = 0;
  let lastStart = NaN;
  let lastTime = -Infinity;
  const findPhase = () => {
    // Most updates start on time, at the very moment the hook lets them: the fullest bin, or
    // the earliest of its neighbours that WebKit's rounding spread them into.
    let fullest = 0;
    for (let i = 1; i < bins; ++i) {
      if (seen[i] > seen[fullest]) fullest = i;
    }
    let first = fullest;
    for (let step = 1; step * binWidth <= 2 * rounding; ++step) {
      const i = (fullest - step + bins) % bins;
      if (seen[i] * 4 < seen[fullest]) break;
      first = i;
    }
    phase = first * binWidth;
  };
  const frameTime = (start) => {
    if (start === lastStart) return lastTime;
    lastStart = start;
    if (base === null) base = start;
    let residue = (start - base) % period;
    if (residue < 0) residue += period;
    seen[Math.min(bins - 1, Math.floor(residue / binWidth))] += 1;
    findPhase();
    const index = Math.floor((start - base - phase + rounding) / period);
    let time = base + phase - offset + (index + 1) * period;
    // While the grid is still being found it may move: never back, though.
    while (time <= lastTime) time += period;
    lastTime = time;
    return lastTime;
  };
  const requestAnimationFrame = function requestAnimationFrame(callback) {
    if (typeof callback !== 'function') return raf.call(this, callback);
    return raf.call(this, (start) => callback(frameTime(start)));
  };
  Object.defineProperty(window, 'requestAnimationFrame',
                        {value: requestAnimationFrame, writable: true, configurable: true});
}
