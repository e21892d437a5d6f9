import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { App as AntApp, ConfigProvider } from 'antd';
import { LoadingOutlined } from '@ant-design/icons';
import { LOCALE } from './locale';
import { apiRequest } from '../api/client';
import { startHeartbeat, stopHeartbeat } from '../session/heartbeat';
import { useIdleLock } from '../session/idle';
import { LockScreen } from '../session/LockScreen';
import { SignInScreen } from '../session/SignInScreen';
import { announceSessionLost, dropSession, forgetStoredSession, loadStoredSession, onSessionLost } from '../lib/sessionStore';
import { IDLE_DEFAULT_SEC, idlePeriodFromMe, lossBanner } from '../session/texts';
import { applyCapturePolicy } from './capture';
import { HandedOverToasts } from '../session/handover';
import { signedInTheme } from './kitStyles';
import { PRIMARY, SIGN_IN_THEME } from './signInTheme';
import type { PageKey } from './menu';
import { DEFAULT_WATERMARK, watermarkFromMe, type WatermarkState } from './watermark';
import { Watermark } from './Watermark';

// The signed-in screens are most of the program; the sign-in screen needs none
// of them, so they are evaluated when first shown, not before the sign-in
// screen answers its first click (the build keeps them in the same file).
const MainLayout = lazy(() => import('./MainLayout').then((m) => ({ default: m.MainLayout })));

export type Phase = 'signedOut' | 'signedIn' | 'locked';

// Button texts show exactly as written (no space between two CJK characters).
// A spinner of our own is dropped the moment loading ends: the default one
// slides out and, when an answer comes back within a frame or two, can stay
// behind invisible, so the idle button is still announced as "loading".
export const BUTTON = { autoInsertSpace: false, loadingIcon: <LoadingOutlined /> };

export function AppRoot() {
  const [phase, setPhase] = useState<Phase>(() => (loadStoredSession() ? 'signedIn' : 'signedOut'));
  const [reason, setReason] = useState('');
  const [period, setPeriod] = useState(IDLE_DEFAULT_SEC);
  const [pageKey, setPageKey] = useState<PageKey>('overview');
  const [watermark, setWatermark] = useState<WatermarkState>(DEFAULT_WATERMARK);
  const started = useRef(false);

  // Every loss of the session, whoever meets it, is heard here once.
  useEffect(
    () =>
      onSessionLost((why) => {
        stopHeartbeat();
        setPhase('signedOut');
        setReason(why);
      }),
    [],
  );

  // Runs when the signed-in state is entered from signed-out (or at start), not after unlocking.
  const enterSignedIn = useCallback(() => {
    startHeartbeat(true);
    apiRequest('GET', '/api/me')
      .then((me) => {
        if (me.ok === false) return;
        setPeriod((p) => idlePeriodFromMe(me, p));
        setWatermark((w) => watermarkFromMe(me, w));
        void applyCapturePolicy(me);
      })
      .catch(() => {
        // keeps the current period and watermark
      });
  }, []);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    if (phase === 'signedIn') enterSignedIn();
    return () => stopHeartbeat();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useIdleLock(phase === 'signedIn', period, () => {
    stopHeartbeat();
    forgetStoredSession();
    setPhase('locked');
  });

  const onSignedIn = () => {
    setReason('');
    setPhase('signedIn');
    enterSignedIn();
  };

  const onUnlocked = () => {
    setPhase('signedIn');
    startHeartbeat();
  };

  const onLogout = () => {
    announceSessionLost('MANUAL_LOGOUT');
    dropSession();
  };

  // Each phase has its own keyed providers: otherwise React keeps the one App
  // across phases and its toasts and dialogs outlive the layout that raised them.
  let body;
  if (phase === 'signedOut') {
    body = (
      <ConfigProvider key="signedOut" locale={LOCALE} button={BUTTON} theme={SIGN_IN_THEME}>
        <AntApp>
          <HandedOverToasts />
          {reason && (
            <div role="alert" style={{ position: 'fixed', top: 0, left: 0, right: 0, zIndex: 10, padding: '10px 16px', color: '#cf1322', background: '#fff1f0', textAlign: 'center' }}>
              {lossBanner(reason)}
            </div>
          )}
          <SignInScreen onSignedIn={onSignedIn} />
        </AntApp>
      </ConfigProvider>
    );
  } else if (phase === 'locked') {
    body = (
      <ConfigProvider key="locked" locale={LOCALE} button={BUTTON} theme={{ token: { colorPrimary: PRIMARY } }}>
        <AntApp>
          <HandedOverToasts />
          <LockScreen periodSec={period} onUnlocked={onUnlocked} />
        </AntApp>
      </ConfigProvider>
    );
  } else {
    body = (
      <ConfigProvider key="signedIn" locale={LOCALE} button={BUTTON} theme={signedInTheme()}>
        <AntApp>
          <HandedOverToasts />
          <Watermark text={watermark.text} opacity={watermark.opacity} />
          <Suspense fallback={null}>
            <MainLayout pageKey={pageKey} onSelect={setPageKey} onLogout={onLogout} />
          </Suspense>
        </AntApp>
      </ConfigProvider>
    );
  }
  return body;
}
