// LoadState: whether a WebKit view's main frame still loads, from what WebKit and the page say,
// in whatever order they say it. WebKit reports a load finished while an inline module script
// may still wait to run, so the page counts as loaded only once WebKit's load has finished and
// the page's own load event has fired; a document the console script does not reach (about:blank)
// is asked for its readyState instead. An answer about an earlier navigation never speaks for a
// later one. Pure; used on the pumping thread.
#pragma once

#include <cstdint>
#include <optional>

namespace qv::webkit {

class LoadState {
 public:
  bool loading() const { return loading_ || !load_event_; }

  // WebKit started a load: a new navigation.
  void started();
  // WebKit reported the load going on (redirected, committed).
  void progressed() { loading_ = true; }
  // WebKit finished the load. When the page's load event has not been seen yet, the document
  // should be asked for its readyState: the navigation the answer belongs to is returned.
  std::optional<uint64_t> finished();
  // The page's own load event fired (the console script's message).
  void load_event() { load_event_ = true; }
  // The document answered the readyState question asked for `navigation`.
  void answered(uint64_t navigation, bool complete);

 private:
  bool loading_ = true;
  bool load_event_ = false;
  uint64_t navigation_ = 0;  // counts loads started
};

}  // namespace qv::webkit
