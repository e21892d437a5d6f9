import { createRoot, hydrateRoot } from 'react-dom/client';
import { AppRoot } from './frame/AppRoot';
import { loadStoredSession } from './lib/sessionStore';
import { shareMediaQueries } from './lib/sharedMediaQueries';

shareMediaQueries(window);

const el = document.getElementById('root');
if (!el) throw new Error('E_NO_ROOT');
// The page comes with the signed-out screen already rendered (npm run build):
// signed out, React takes that markup over; with a stored session it starts
// afresh. A page built without the copy renders from nothing.
if (el.firstElementChild && !loadStoredSession()) {
  hydrateRoot(el, <AppRoot />);
} else {
  el.replaceChildren();
  createRoot(el).render(<AppRoot />);
}
