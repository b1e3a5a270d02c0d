// The form a design window edits: its file, its controls in a container in
// design mode (user mode false, so a control refuses what it refuses while
// its form is designed), and whether it has changed since it was read or
// last saved. No toolkit here; the window draws it.
//
// Threading: apartment; the controls live on the thread that opened it.
#pragma once

#include <memory>
#include <string>

#include "tessivar/forms/container.h"
#include "tessivar/forms/status.h"

namespace tsv::forms::designer {

// Where `tessivar form add` puts a control unless told otherwise, and so
// where a control added from the keyboard goes first.
inline constexpr TwipsPoint kDefaultPlace{120, 120};

class DesignDocument {
 public:
  // Reads the form file and creates its controls through the registry. Fails
  // with the form-file reader's message (malformed, too large, unreadable)
  // or the container's (a class that is not registered or cannot be
  // created); then nothing is open and nothing was written.
  static Expected<std::unique_ptr<DesignDocument>> open(const std::string& path);

  const std::string& path() const { return path_; }
  Container& container() { return *container_; }
  const Container& container() const { return *container_; }
  bool modified() const { return modified_; }
  void mark_modified() { modified_ = true; }

  // Adds a new control of class `progid` with its top left at `at`, named
  // after its class with the first free number ("ProgressiveOne1").
  Expected<HostedControl*> add(const std::string& progid, TwipsPoint at);
  // Takes the control off the form.
  void remove(const HostedControl* control);
  // Moves the control; marks the form changed when the place differs.
  void move(HostedControl& control, TwipsPoint to);
  // Writes the form file through the form-file writer (a temporary file
  // renamed over it) and clears the changed mark; on failure the mark stays.
  Status save();

  // The name a new control of `progid` gets.
  std::string free_name(const std::string& progid) const;

 private:
  DesignDocument(std::string path, std::unique_ptr<Container> container)
      : path_(std::move(path)), container_(std::move(container)) {}

  std::string path_;
  std::unique_ptr<Container> container_;
  bool modified_ = false;
};

}  // namespace tsv::forms::designer
