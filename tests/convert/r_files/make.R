# Writes the files of this directory as R writes them by default:
#   Rscript make.R <directory>
# A data frame of a decimal column with a missing value, a text column
# with a blank, and a factor (the class) last.
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args) > 0) args[1] else "."
d <- data.frame(
  width = c(1.5, 2.25, NA, 4),
  colour = c("dark red", "blue", "green", "blue"),
  kind = factor(c("yes", "no", "yes", "no"))
)
write.csv(d, file.path(dir, "write_csv.csv"))
write.csv2(d, file.path(dir, "write_csv2.csv"))
write.table(d, file.path(dir, "write_table.txt"))
write.table(d, file.path(dir, "write_table_comma.csv"), sep = ",")
write.table(d, file.path(dir, "write_table_tab.tsv"), sep = "\t")
