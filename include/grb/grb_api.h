/* The 30 entry points of Gurobi's C library (libgurobi130.so) that the
 * Gurobi backend uses, declared from Gurobi's public reference manual, with
 * the codes the backend passes and reads.  The module never links them: it
 * resolves each by name at run time (loader.cpp), and the test stand-in in
 * gurobi_standin/ defines them. */
#ifndef ZOLVO_GRB_API_H
#define ZOLVO_GRB_API_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _GRBenv GRBenv;
typedef struct _GRBmodel GRBmodel;

/* Callback function: Gurobi passes the model, its callback data, the
 * where-code and the user data given to GRBsetcallbackfunc. */
typedef int (*GRBcallback)(GRBmodel *model, void *cbdata, int where, void *usrdata);

int GRBemptyenvinternal(GRBenv **envP, int major, int minor, int technical);
int GRBstartenv(GRBenv *env);
void GRBfreeenv(GRBenv *env);
GRBenv *GRBgetenv(GRBmodel *model);
const char *GRBgeterrormsg(GRBenv *env);
void GRBversion(int *majorP, int *minorP, int *technicalP);
int GRBnewmodel(GRBenv *env, GRBmodel **modelP, const char *name, int numvars, double *obj,
                double *lb, double *ub, char *vtype, char **varnames);
int GRBfreemodel(GRBmodel *model);
int GRBupdatemodel(GRBmodel *model);
int GRBwrite(GRBmodel *model, const char *filename);
int GRBaddvars(GRBmodel *model, int numvars, int numnz, int *vbeg, int *vind, double *vval,
               double *obj, double *lb, double *ub, char *vtype, char **varnames);
int GRBaddqpterms(GRBmodel *model, int numqnz, int *qrow, int *qcol, double *qval);
int GRBaddconstr(GRBmodel *model, int numnz, int *cind, double *cval, char sense, double rhs,
                 const char *constrname);
int GRBgetintattr(GRBmodel *model, const char *attrname, int *valueP);
int GRBsetintattr(GRBmodel *model, const char *attrname, int newvalue);
int GRBgetdblattr(GRBmodel *model, const char *attrname, double *valueP);
int GRBsetdblattr(GRBmodel *model, const char *attrname, double newvalue);
int GRBgetdblattrelement(GRBmodel *model, const char *attrname, int element, double *valueP);
int GRBgetdblattrarray(GRBmodel *model, const char *attrname, int first, int len, double *values);
int GRBsetdblattrarray(GRBmodel *model, const char *attrname, int first, int len, double *newvalues);
int GRBsetparam(GRBenv *env, const char *paramname, const char *value);
int GRBsetintparam(GRBenv *env, const char *paramname, int value);
int GRBsetdblparam(GRBenv *env, const char *paramname, double value);
int GRBgetdblparam(GRBenv *env, const char *paramname, double *valueP);
int GRBresetparams(GRBenv *env);
int GRBoptimize(GRBmodel *model);
int GRBsetcallbackfunc(GRBmodel *model, GRBcallback cb, void *usrdata);
int GRBcbget(void *cbdata, int where, int what, void *resultP);
int GRBcbsolution(void *cbdata, const double *solution, double *objvalP);
void GRBterminate(GRBmodel *model);

/* Callback where-codes and the what-codes read through GRBcbget. */
enum {
    GRB_CB_POLLING = 0,
    GRB_CB_MIP = 3,
    GRB_CB_MIPSOL = 4,
    GRB_CB_MIPNODE = 5,
    GRB_CB_MIP_OBJBND = 3001,
    GRB_CB_MIPSOL_SOL = 4001,
    GRB_CB_MIPSOL_OBJ = 4002,
    GRB_CB_MIPSOL_OBJBND = 4004,
    GRB_CB_MIPNODE_OBJBND = 5004
};

/* Value of a start-vector entry that leaves the column to Gurobi. */
#define GRB_UNDEFINED 1e101
#define GRB_INFINITY 1e100

#ifdef __cplusplus
}
#endif

#endif
