// Placeholder until the page lands.
export default function AdheartPage(_props: { onSessionLost?: (reason: string) => void }) {
  return <div>AdHeart 选品</div>;
}
