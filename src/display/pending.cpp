// Display routines whose builders have not landed yet: each does nothing. (None are pending.)

namespace varesko {}  // namespace varesko
