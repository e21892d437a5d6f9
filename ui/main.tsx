import { createRoot } from 'react-dom/client';
import { AppRoot } from './frame/AppRoot';

const el = document.getElementById('root');
if (!el) throw new Error('E_NO_ROOT');
// The screens fill the window edge to edge.
document.body.style.margin = '0';
createRoot(el).render(<AppRoot />);
