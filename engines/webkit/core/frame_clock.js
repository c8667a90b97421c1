// Gives a page's requestAnimationFrame callbacks the time of the frame they draw (see
// frame_clock_script.h). A function of the frame period in milliseconds, called by the line the
// engine appends. The grid is laid through the first callback's time and only ever moves
// earlier, towards the earliest start seen (an update never starts before its frame), by at most
// 1 ms a frame: a start just before a grid point is either one rounded to WebKit's millisecond or
// the start of a frame so late that the next one's turn had come, which says nothing about the
// grid, so no step is ever more than 1 ms off whole periods. A start later than three quarters of
// a period belongs to the next grid point, and every frame shows a later time than the one before.
(period) => {
  const raf = window.requestAnimationFrame;
  let grid = null;
  let lastStart = NaN;
  let lastIndex = -1;
  let lastTime = 0;
  const frameTime = (start) => {
    if (start === lastStart) return lastTime;
    lastStart = start;
    if (grid === null) grid = start;
    let index = Math.floor((start - grid) / period + 0.25);
    const early = start - (grid + index * period);
    if (early < 0) grid += Math.max(early, -1);
    if (index <= lastIndex) index = lastIndex + 1;
    lastIndex = index;
    lastTime = grid + (index + 1) * period;
    return lastTime;
  };
  const requestAnimationFrame = function requestAnimationFrame(callback) {
    if (typeof callback !== 'function') return raf.call(this, callback);
    return raf.call(this, (start) => callback(frameTime(start)));
  };
  Object.defineProperty(window, 'requestAnimationFrame',
                        {value: requestAnimationFrame, writable: true, configurable: true});
}
