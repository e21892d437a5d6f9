// Placeholder until the page lands.
export default function JobsPage(_props: { onSessionLost?: (reason: string) => void }) {
  return <div>采集任务</div>;
}
