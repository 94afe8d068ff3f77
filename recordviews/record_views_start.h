// Installs the record views' calls into the database windows below them
// (dbwindows/record_view_calls.h): showing records in frames, the field
// text editor's events, and letting go of a closing window.  Once at
// start-up.
#pragma once

void record_views_install();
