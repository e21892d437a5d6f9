import { createRoot } from 'react-dom/client';
import { AppRoot } from './shell/AppRoot';

const el = document.getElementById('root');
if (!el) throw new Error('E_NO_ROOT');
createRoot(el).render(<AppRoot />);
