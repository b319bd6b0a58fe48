#pragma once
// The demo's page: invokes "greet" with {"name":"smoke"}, shows the reply in a blue block,
// then invokes "report" with {"name":"rendered","text":reply} (answered only when a test's
// commands take it). Header-only, so the start-up benchmark's reference program can serve
// the same bytes without linking the demo.
#include <string_view>

namespace velmora::testing {

inline constexpr std::string_view kDemoIndexPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>velmora demo</title>
<style>
  body { margin: 0; background: #ffffff; font: 28px sans-serif; }
  #reply { margin: 40px; padding: 40px; min-height: 240px; background: #1f6feb; color: #ffffff; }
</style></head>
<body><div id="reply">waiting</div>
<script>
  const ipc = window.__VELMORA_IPC__;
  ipc.invoke("greet", { name: "smoke" }).then((text) => {
    document.getElementById("reply").textContent = text;
    // Let the reply be laid out before anyone looks.
    requestAnimationFrame(() => ipc.invoke("report", { name: "rendered", text }).catch(() => {}));
  }, (error) => { document.getElementById("reply").textContent = "error: " + error; });
</script></body></html>
)html";

}  // namespace velmora::testing
