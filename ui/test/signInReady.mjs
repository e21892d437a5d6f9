// A page expression, true once the sign-in screen answers clicks. The page
// opens painted from a copy of the screen rendered at build time, whose button
// looks the same but does nothing until React has taken the page over: its
// handlers are on the button (React's props key) and the root is no longer
// being hydrated. A page rendered without the copy passes once the button is
// there. The test harnesses and the Node benchmarks import this one copy (the
// launch benchmarks time a real click answered instead).
// Plain JavaScript so that Node runs it as it is (types: signInReady.d.mts).
export const SIGN_IN_READY = `(() => {
  const b = Array.from(document.querySelectorAll('button')).find((x) => x.textContent === '1. 注册本机设备');
  if (!b || b.disabled) return false;
  const rootEl = document.getElementById('root');
  if (!rootEl) return true;
  if (!Object.keys(b).some((k) => k.startsWith('__reactProps$'))) return false;
  const key = Object.keys(rootEl).find((k) => k.startsWith('__reactContainer$'));
  const fiberRoot = key && rootEl[key] && rootEl[key].stateNode;
  return !!fiberRoot && !(fiberRoot.current && fiberRoot.current.memoizedState && fiberRoot.current.memoizedState.isDehydrated);
})()`;
