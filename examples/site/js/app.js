// Shows when the page was opened, in the reader's own time zone.
document.addEventListener("DOMContentLoaded", () => {
  const el = document.getElementById("checked");
  if (el) el.textContent = new Date().toLocaleString();
});
