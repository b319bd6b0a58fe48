// The end-to-end journeys' story player: the smallest player that uses the story scheme as a
// real one does. It reads its session, shows the episode's title and its lines (from the
// episode resource of the game's own stories, or from a source story's document), reports
// itself ready (which makes a pending player the active one) and stores the reading's
// progress; the page's data-state tells the journey where it is.
const setState = (value) => document.documentElement.setAttribute("data-state", value);
try {
  const session = await (await fetch("offline/session.json")).json();
  document.getElementById("title").textContent = session.title;
  const resource = await fetch(session.portableStory ? "offline/document.json" : `api/v1/servers/${session.server}/stories/${session.episode}`);
  if (!resource.ok) throw new Error(`story resource: HTTP ${resource.status}`);
  const episode = await resource.json();
  const story = document.getElementById("story");
  for (const line of (session.portableStory ? episode.story : episode).lines) {
    story.append(Object.assign(document.createElement("p"), { textContent: line }));
  }
  const post = (path, body) => fetch(path, { method: "POST", headers: { "X-Velmora-Session": session.token }, body });
  if (!(await post("offline/ready", "")).ok) throw new Error("offline/ready refused");
  if (!(await post("offline/progress", "1")).ok) throw new Error("offline/progress refused");
  setState("read");
} catch (error) {
  setState(`failed: ${error.message}`);
}
