// The built-in error pages: the button goes back to the page that failed, and the line about
// the next automatic try counts down to it. The shell itself makes that try.
(() => {
  const start = () => {
    const body = document.body;
    const target = body.dataset.target;
    const button = document.getElementById("again");
    if (button && target) button.addEventListener("click", () => window.location.replace(target));
    if (button) button.focus();
    const line = document.getElementById("retry");
    const seconds = document.getElementById("seconds");
    let left = Number(body.dataset.retry || "0");
    if (!line || !seconds || !(left > 0)) return;
    seconds.textContent = String(left);
    line.hidden = false;
    const timer = setInterval(() => {
      left -= 1;
      if (left <= 0) {
        clearInterval(timer);
        line.textContent = line.dataset.now || "";
        return;
      }
      seconds.textContent = String(left);
    }, 1000);
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
