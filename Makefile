.PHONY: deps build run test bench
deps build run test bench:
	@bash scripts/dev.sh $@
