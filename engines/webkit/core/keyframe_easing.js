// WebKit 2.38's compositor runs a keyframe animation of a transform or an opacity without the
// animation's own timing function (`animation: x 2s ease` moves linearly), yet honours a timing
// function written into a keyframe. In CSS the animation's timing function is every keyframe's
// that names none of its own, so writing it into each keyframe changes nothing but where WebKit
// reads it: when a CSS animation starts, its keyframes are set again, each with the easing it
// already has. Run in every frame before the page's own scripts; the page sees no global of it.
(() => {
  const eased = (keyframes) => keyframes.some((k) => k.easing && k.easing !== 'linear');
  // Once the animation's start time is known: set again before, it would start over a frame
  // late.
  const reset = (animation) => {
    const effect = animation.effect;
    if (!effect || typeof effect.getKeyframes !== 'function') return;
    const keyframes = effect.getKeyframes();
    if (!eased(keyframes)) return;
    for (const keyframe of keyframes) delete keyframe.computedOffset;
    const startTime = animation.startTime;
    effect.setKeyframes(keyframes);
    if (startTime !== null && animation.startTime !== startTime) animation.startTime = startTime;
  };
  addEventListener('animationstart', (event) => {
    const target = event.target;
    if (!target || typeof target.getAnimations !== 'function') return;
    for (const animation of target.getAnimations()) {
      if (animation.animationName !== event.animationName) continue;
      if (animation.startTime !== null) {
        reset(animation);
      } else {
        animation.ready.then(() => reset(animation), () => {});
      }
    }
  }, true);
})();
