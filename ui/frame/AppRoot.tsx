import { useCallback, useEffect, useRef, useState } from 'react';
import { apiRequest } from '../api/client';
import { startHeartbeat, stopHeartbeat } from '../session/heartbeat';
import { useIdleLock } from '../session/idle';
import { SignInScreen } from '../session/SignInScreen';
import { PlainApp } from '../session/plainKit';
import { LossBanner } from '../session/signInView';
import { hasPendingToasts } from '../session/handover';
import { announceSessionLost, dropSession, forgetStoredSession, loadStoredSession, onSessionLost } from '../lib/sessionStore';
import { IDLE_DEFAULT_SEC, idlePeriodFromMe } from '../session/texts';
import { applyCapturePolicy } from './capture';
import type { PageKey } from './menu';
import { DEFAULT_WATERMARK, watermarkFromMe, type WatermarkState } from './watermark';

// The widget kit and all it draws (the signed-in screens, the lock screen,
// toasts) are most of the program; the sign-in screen is drawn without them.
// They are evaluated when first needed, not before the sign-in screen answers
// its first click (the build keeps them in the same file).
type Kit = typeof import('./KitPhases');
let kitLoad: Promise<Kit> | null = null;
let kitLoaded: Kit | null = null;
export function loadKit(): Promise<Kit> {
  kitLoad ??= import('./KitPhases').then((m) => (kitLoaded = m));
  return kitLoad;
}

/** The kit once `want` has asked for it (and from then on); null until it is there. */
function useKit(want: boolean): Kit | null {
  const [kit, setKit] = useState<Kit | null>(kitLoaded);
  useEffect(() => {
    if (!want || kit) return;
    let live = true;
    loadKit().then(
      (m) => live && setKit(m),
      (e: unknown) => console.error('[vantor] 界面组件加载失败', e),
    );
    return () => {
      live = false;
    };
  }, [want, kit]);
  return kit;
}

export type Phase = 'signedOut' | 'signedIn' | 'locked';

// The signed-out phase: toasts handed over from the phase before (as after
// signing out) bring the kit in; otherwise the screen goes without it.
function SignedOut(props: { reason: string; onSignedIn: () => void }) {
  const [toasts] = useState(hasPendingToasts);
  const kit = useKit(toasts);
  return (
    <>
      <PlainApp>
        <LossBanner reason={props.reason} />
        <SignInScreen onSignedIn={props.onSignedIn} />
      </PlainApp>
      {kit && <kit.SignedOutToasts />}
    </>
  );
}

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

  // The sign-in screen stays until the signed-in screens can be drawn.
  const onSignedIn = () => {
    const enter = () => {
      setReason('');
      setPhase('signedIn');
      enterSignedIn();
    };
    loadKit().then(enter, enter);
  };

  const onUnlocked = () => {
    setPhase('signedIn');
    startHeartbeat();
  };

  const onLogout = () => {
    announceSessionLost('MANUAL_LOGOUT');
    dropSession();
  };

  // Signed-in and locked come with the kit; until it is evaluated (a start
  // with a stored session) nothing is drawn.
  const kit = useKit(phase !== 'signedOut');
  if (phase === 'signedOut') return <SignedOut key="signedOut" reason={reason} onSignedIn={onSignedIn} />;
  if (!kit) return null;
  if (phase === 'locked') return <kit.LockedPhase key="locked" periodSec={period} onUnlocked={onUnlocked} />;
  return <kit.SignedInPhase key="signedIn" watermark={watermark} pageKey={pageKey} onSelect={setPageKey} onLogout={onLogout} />;
}
