import { createRoot } from 'react-dom/client';

const el = document.getElementById('root');
if (!el) throw new Error('E_NO_ROOT');
createRoot(el).render(<div>vantor · 广告情报</div>);
