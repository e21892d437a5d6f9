// Everything of the client UI that the widget kit draws: the signed-in frame,
// the lock screen and the toasts. The sign-in screen uses none of it, so the
// application bundle evaluates this only when first needed (AppRoot), not
// before the sign-in screen answers its first click; the build keeps it in the
// same file (vite.config.ts).
import { App as AntApp, ConfigProvider } from 'antd';
import { LOCALE } from './locale';
import { BUTTON } from './kitButton';
import { signedInTheme } from './kitStyles';
import { FONT_FAMILY, PRIMARY, SIGN_IN_THEME } from './signInTheme';
import { MainLayout } from './MainLayout';
import type { PageKey } from './menu';
import type { WatermarkState } from './watermark';
import { Watermark } from './Watermark';
import { LockScreen } from '../session/LockScreen';
import { HandedOverToasts } from '../session/HandedOverToasts';

// Each phase has its own providers: otherwise React keeps the one App across
// phases and its toasts and dialogs outlive the layout that raised them.

export function SignedInPhase(props: { watermark: WatermarkState; pageKey: PageKey; onSelect: (k: PageKey) => void; onLogout: () => void }) {
  return (
    <ConfigProvider locale={LOCALE} button={BUTTON} theme={signedInTheme()}>
      <AntApp>
        <HandedOverToasts />
        <Watermark text={props.watermark.text} opacity={props.watermark.opacity} />
        <MainLayout pageKey={props.pageKey} onSelect={props.onSelect} onLogout={props.onLogout} />
      </AntApp>
    </ConfigProvider>
  );
}

export const LOCKED_THEME = { token: { colorPrimary: PRIMARY, fontFamily: FONT_FAMILY } };

export function LockedPhase(props: { periodSec: number; onUnlocked: () => void }) {
  return (
    <ConfigProvider locale={LOCALE} button={BUTTON} theme={LOCKED_THEME}>
      <AntApp>
        <HandedOverToasts />
        <LockScreen periodSec={props.periodSec} onUnlocked={props.onUnlocked} />
      </AntApp>
    </ConfigProvider>
  );
}

/** The toasts handed over to the sign-in screen, which itself draws no kit widget. */
export function SignedOutToasts() {
  return (
    <ConfigProvider locale={LOCALE} button={BUTTON} theme={SIGN_IN_THEME}>
      <AntApp component={false}>
        <HandedOverToasts />
      </AntApp>
    </ConfigProvider>
  );
}
