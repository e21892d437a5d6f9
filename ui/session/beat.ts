// The single heartbeat timer's handle; kept apart so the request layer can stop
// it without depending on the heartbeat itself.
let timer: ReturnType<typeof setInterval> | null = null;

export function replaceHeartbeatTimer(t: ReturnType<typeof setInterval> | null): void {
  if (timer !== null) clearInterval(timer);
  timer = t;
}

export function stopHeartbeat(): void {
  replaceHeartbeatTimer(null);
}

export function heartbeatRunning(): boolean {
  return timer !== null;
}
