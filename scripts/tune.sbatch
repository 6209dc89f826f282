#!/bin/bash
# Workers of one scripts/tune.py search as a Slurm array: every task runs a
# worker on the same study, an Optuna journal file on a folder all nodes
# share (the repository, built at the same path on every node, is such a
# folder here). Each worker asks its own trials and runs them as worlds on
# the task's cores; the study ends when it holds TRIALS trials.
#
#   sbatch scripts/tune.sbatch
#   sbatch --dependency=afterany:JOBID --wrap "/usr/bin/python3 scripts/tune.py --report ..."  # the results
#
# The same constants, scenes and frames must be given to every worker and
# to the report.
#SBATCH --job-name=contextsteer-tune
#SBATCH --array=1-4
#SBATCH --cpus-per-task=2
#SBATCH --output=tune-worker-%a.out
set -euo pipefail
cd "${SLURM_SUBMIT_DIR:-.}"
# Debian's own Python: the module is built for it, Optuna comes from its
# python3-optuna.
exec /usr/bin/python3 scripts/tune.py --worker --quiet \
    --storage "${STUDY:-tune-study.journal}" --trials "${TRIALS:-40}" --jobs "${SLURM_CPUS_PER_TASK:-1}" \
    -c DANGER_TOLERANCE -c OBSTACLE_MAX_DISTANCE -c INTEREST_MAX_DISTANCE \
    -s family:1 -s family:2 -s family:3 -s family:4
