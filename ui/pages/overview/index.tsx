// Placeholder until the page lands.
export default function OverviewPage(_props: { onSessionLost?: (reason: string) => void }) {
  return <div>概览</div>;
}
