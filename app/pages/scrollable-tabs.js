// A tab strip in the ARIA tab pattern that scrolls sideways when its tabs do not fit, with
// previous and next buttons shown only then. It draws and wires markup; what a selection
// does is the page's: the page redraws the strip with the new active tab and focuses it.
import { escape, icon, t } from "./app.js";

export function scrollableTabBar({ id, label, tabs, active }) {
  const buttons = tabs.map(([tab, key]) => {
    const selected = tab === active;
    return `<button class="save-tab" type="button" role="tab" id="${escape(`${id}-${tab}`)}" aria-controls="${escape(`${id}-panel`)}" aria-selected="${selected}" tabindex="${selected ? 0 : -1}" data-tab="${escape(tab)}">${escape(t(key))}</button>`;
  }).join("");
  return `<div class="tab-scroll">
<button class="icon-button tab-scroll__previous" type="button" aria-label="${escape(t("tabPrevious"))}" aria-disabled="true">${icon("chevron_right")}</button>
<nav class="save-tabs" role="tablist" aria-label="${escape(label)}">${buttons}</nav>
<button class="icon-button tab-scroll__next" type="button" aria-label="${escape(t("tabNext"))}" aria-disabled="true">${icon("chevron_right")}</button>
</div>`;
}

export function mountScrollableTabBar(wrapper, { scrollLeft = 0, select }) {
  const strip = wrapper.querySelector(".save-tabs");
  const previous = wrapper.querySelector(".tab-scroll__previous");
  const next = wrapper.querySelector(".tab-scroll__next");
  const tabs = [...strip.querySelectorAll(".save-tab")];

  const edges = () => {
    previous.setAttribute("aria-disabled", String(strip.scrollLeft <= 1));
    next.setAttribute("aria-disabled", String(strip.scrollLeft >= strip.scrollWidth - strip.clientWidth - 1));
  };
  const measure = () => {
    const width = wrapper.getBoundingClientRect().width;
    wrapper.toggleAttribute("data-overflow", width > 0 && strip.scrollWidth > width + 1);
    edges();
  };
  const reveal = (tab) => {
    if (!wrapper.hasAttribute("data-overflow")) return;
    const box = tab.getBoundingClientRect();
    const view = strip.getBoundingClientRect();
    if (box.left < view.left) strip.scrollLeft -= view.left - box.left;
    else if (box.right > view.right) strip.scrollLeft += box.right - view.right;
  };
  const page = (direction) => (event) => {
    if (event.currentTarget.getAttribute("aria-disabled") === "true") return;
    const reduced = matchMedia("(prefers-reduced-motion: reduce)").matches;
    strip.scrollBy({ left: direction * 0.8 * strip.clientWidth, behavior: reduced ? "auto" : "smooth" });
  };

  strip.addEventListener("scroll", edges, { passive: true });
  previous.addEventListener("click", page(-1));
  next.addEventListener("click", page(1));
  tabs.forEach((tab, index) => {
    tab.addEventListener("click", () => select(tab.dataset.tab));
    tab.addEventListener("focus", () => reveal(tab));
    tab.addEventListener("keydown", (event) => {
      let target;
      if (event.key === "ArrowLeft") target = tabs[(index - 1 + tabs.length) % tabs.length];
      else if (event.key === "ArrowRight") target = tabs[(index + 1) % tabs.length];
      else if (event.key === "Home") target = tabs[0];
      else if (event.key === "End") target = tabs[tabs.length - 1];
      else return;
      event.preventDefault();
      select(target.dataset.tab);
    });
  });

  const observer = new ResizeObserver(measure);
  observer.observe(wrapper);
  for (const tab of tabs) observer.observe(tab);
  measure();
  strip.scrollLeft = scrollLeft;
  const active = tabs.find((tab) => tab.getAttribute("aria-selected") === "true");
  if (scrollLeft === 0 && active && active !== tabs[0]) reveal(active);
  edges();
  return () => observer.disconnect();
}
