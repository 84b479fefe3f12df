#pragma once
// Fit templates.

namespace varesko {

struct Session;

// Fits the template of the store slot named by template_store.requested_template on the
// current pattern and saves the peak file.
void apply_template(Session& s);

}  // namespace varesko
