// Reading help: the help button of the top bar, the help dialog about reading gacha history,
// and the snackbar that reports a failed read.
import { t, icon, escape, snackbar, failure } from "./app.js";

let installed = false;

export function historyHelpButton() {
  return `<button class="icon-button" type="button" data-history-help aria-label="${escape(t("readHelp"))}">${icon("help")}</button>`;
}

export function installHistoryHelp() {
  if (installed) return;
  installed = true;
  document.addEventListener("click", (event) => {
    if (event.target instanceof Element && event.target.closest("[data-history-help]")) {
      showHistoryHelp();
    }
  });
}

export function showHistoryHelp() {
  if (document.querySelector("[data-history-help-dialog]")) return;
  const opener = document.activeElement;
  const dialog = document.createElement("dialog");
  dialog.setAttribute("data-history-help-dialog", "");
  dialog.setAttribute("aria-labelledby", "history-help-title");
  const steps = ["readHelpStep1", "readHelpStep2", "readHelpStep3"]
    .map((key) => `<li>${escape(t(key))}</li>`)
    .join("");
  dialog.innerHTML = `<h2 id="history-help-title">${escape(t("readHelpTitle"))}</h2>
<div class="dialog__body">
<p>${escape(t("readHelpSummary"))}</p>
<ol>${steps}</ol>
<p>${escape(t("readHelpCredentials"))}</p>
<p>${escape(t("readHelpPrivacy"))}</p>
<p>${escape(t("readHelpOther"))}</p>
</div>
<div class="dialog__actions"><button class="button button--text" type="button">${escape(t("close"))}</button></div>`;
  dialog.querySelector(".dialog__actions button").addEventListener("click", () => dialog.close());
  dialog.addEventListener("close", () => {
    dialog.remove();
    if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
  }, { once: true });
  document.body.append(dialog);
  dialog.showModal();
}

export function showReadingFailure(error) {
  const code = String(error?.message ?? error ?? "");
  const help = code.includes("history_") || code.includes("no_session");
  snackbar(failure(error), help ? { action: { label: t("readHelp"), run: showHistoryHelp } } : {});
}
