# Sourced by the optimiser's comparison scripts: sets `files` to the
# animations they measure, every file of $shared/corpus that giflib and
# Pillow read alike (expected.tsv: agree = yes, two or more frames) and the
# workload animation. Needs $shared.
corpus=$shared/corpus
files=()
while IFS=$'\t' read -r file giflib _ agree; do
  [[ $agree == yes && $giflib == *" ; "* ]] && files+=("$corpus/$file")
done < "$corpus/expected.tsv"
files+=("$shared/workloads/anim_full_im.gif")
