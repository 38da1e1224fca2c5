/* Dialog template ids of the module. Shared by the resource script and the
   dialog code. */
#ifndef FORMIX_DIALOGS_H
#define FORMIX_DIALOGS_H

#define IDD_SETTINGS 101   /* the generator's full settings dialog */
#define IDD_SLIDERS 102    /* a standalone filter's slider dialog */
#define IDD_GENERATOR 104  /* the generator dialog: name and offers of a new filter */

#endif
