// Placeholder until the page lands.
export default function TodayPage(_props: { onSessionLost?: (reason: string) => void }) {
  return <div>今日新增</div>;
}
