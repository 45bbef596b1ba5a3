// Added to every page of the resilience tests: the top page tells the test what it shows,
// the shell's built-in error pages included.
(() => {
  if (window.top !== window || !window.__PANE__) return;
  const send = () => {
    window.__PANE__.core.invoke("test_report", {
      url: location.href,
      title: document.title,
      text: document.body ? document.body.innerText : "",
      buttons: Array.from(document.querySelectorAll("button, a[href], input[type=submit]"),
                          (b) => b.textContent.trim() || b.value || b.href),
      history: history.length,
      kind: document.body ? document.body.className : "",
    });
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", send);
  else send();
})();
