import { LoadingOutlined } from '@ant-design/icons';

// Button texts show exactly as written (no space between two CJK characters).
// A spinner of our own is dropped the moment loading ends: the default one
// slides out and, when an answer comes back within a frame or two, can stay
// behind invisible, so the idle button is still announced as "loading".
export const BUTTON = { autoInsertSpace: false, loadingIcon: <LoadingOutlined /> };
